#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "persistence/config.hpp"
#include "util/error.hpp"

// The definition file `architecture-def.json` and the baseline file
// `architecture-baseline.json` in the workspace directory: the only access to them.
// Loads, saves and load-change-save sequences of both are serialised process-wide.
namespace quillmark::persistence {

inline constexpr const char* k_definition_file_name = "architecture-def.json";
inline constexpr const char* k_baseline_file_name = "architecture-baseline.json";

// A baseline lists a few dependencies per package; a file far beyond that is no baseline.
inline constexpr std::size_t k_baseline_size_limit = std::size_t{16} << 20;

// Held around a load-change-save sequence of either file so that no other save comes
// between. Loads and saves inside it take the same lock again.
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

// The definition as stored, for readers that must not write: a missing file is the
// empty definition and stays missing. Errors: as `load_config`.
Result<ArchitectureConfig> load_config_without_creating(const std::filesystem::path& workspace_dir);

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

// The baseline as the file holds it; none when there is no file (a dangling link is a
// file that cannot be read). Errors name the file: "architecture-baseline.json: {cause}",
// the cause being the system's text, the size limit, or the reader's with its position.
// Never creates or changes the file.
Result<std::optional<Baseline>> load_baseline(const std::filesystem::path& workspace_dir);

// Replaces the baseline file with `baseline` sorted (`sort_baseline`) in file form, as
// the definition is saved. Errors name the file, as `load_baseline`'s do.
Result<void> save_baseline(const std::filesystem::path& workspace_dir, Baseline baseline);

// The violations stored in the definition, without creating the file when it is
// missing (no stored violations then). Errors: as `load_config`.
Result<std::vector<RuleViolation>> load_stored_violations(const std::filesystem::path& workspace_dir);

}  // namespace quillmark::persistence
