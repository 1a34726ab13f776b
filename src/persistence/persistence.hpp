#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "persistence/config.hpp"
#include "util/error.hpp"

// The definition file `architecture-def.json` in the workspace directory: the only
// access to it. Loads, saves and load-change-save sequences are serialised process-wide.
namespace quillmark::persistence {

inline constexpr const char* k_definition_file_name = "architecture-def.json";

// Held around a load-change-save sequence so that no other save comes between.
// Loads and saves inside it take the same lock again.
class DefinitionLock {
 public:
  DefinitionLock();

 private:
  std::unique_lock<std::recursive_mutex> m_lock;
};

// Every operation takes the workspace directory that the command or request resolved.

// The definition as the file holds it. A missing file is first created with the
// empty definition. Errors: the system's text, or the reader's with its position.
Result<ArchitectureConfig> load_config(const std::filesystem::path& workspace_dir);

// Replaces the file with the definition in file form; readers never see a partial file.
Result<void> save_config(const std::filesystem::path& workspace_dir, const ArchitectureConfig& config);

// The bytes this process last wrote to the workspace's definition file (by a save or
// by creating the missing file), if any. Whoever watches the file for outside changes
// tells the process's own writes apart by them.
std::optional<std::string> last_written_definition(const std::filesystem::path& workspace_dir);

// Loads, replaces `rule_violations`, saves. Stops with "Failed to load config: …"
// or "Failed to save config: …".
void store_rule_violations(const std::filesystem::path& workspace_dir, const std::vector<RuleViolation>& violations);

// The same on a definition the caller loaded under a `DefinitionLock` it still holds:
// replaces its `rule_violations` and saves it. Stops with "Failed to save config: …".
void store_rule_violations(const std::filesystem::path& workspace_dir, ArchitectureConfig& config,
                           std::vector<RuleViolation> violations);

}  // namespace quillmark::persistence
