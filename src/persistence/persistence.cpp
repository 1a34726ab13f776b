/*
 * Gives the program its only reads and writes of the workspace's definition and baseline files,
 * and every load, save and load-change-save sequence holds one process-wide recursive mutex
 * through DefinitionLock. Definition writes go through write_definition, which remembers the exact
 * bytes per file in g_written before replacing the file, so last_written_definition can later tell
 * this process's own writes apart from outside edits. Only load_config creates a missing
 * definition; the other loaders check that the file exists first, under the same lock. Baseline
 * errors get the file name in front, while definition errors pass through unchanged.
 */
#include "persistence/persistence.hpp"

#include <map>
#include <system_error>

#include <fmt/core.h>

#include "util/file.hpp"
#include "util/file_system.hpp"

namespace quillmark::persistence {

namespace {

// Recursive because the outer operations lock and then call load_config or save_config, which lock
// again on the same thread; the vector overload of store_rule_violations nests three deep.
std::recursive_mutex g_definition_mutex;
// Per definition file (absolute, lexically normal path), under g_definition_mutex.
std::map<std::filesystem::path, std::string> g_written;

// The key is made absolute and then lexically normalised, so `ws/./x` and `ws/x` reach one entry;
// if making it absolute fails, the given path is normalised instead. Symbolic links are not
// resolved, so two spellings through a link stay two keys.
std::filesystem::path written_key(const std::filesystem::path& file) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
  return (absolute.empty() ? file : absolute).lexically_normal();
}

// Writes `text` and remembers it first, so that a watcher woken by the rename
// already finds it. A failed write leaves the file as it was; the remembered
// bytes then match nothing on disk, which only costs a watcher a report.
Result<void> write_definition(const std::filesystem::path& file, const std::string& text) {
  // Every caller holds DefinitionLock, which is what guards g_written.
  g_written[written_key(file)] = text;
  return util::write_file_atomic(file, text);
}

std::filesystem::path definition_path(const std::filesystem::path& workspace_dir) {
  return workspace_dir / k_definition_file_name;
}

// With cause "x" the message is "architecture-baseline.json: x".
std::string baseline_error(std::string_view cause) { return fmt::format("{}: {}", k_baseline_file_name, cause); }

}  // namespace

DefinitionLock::DefinitionLock() : m_lock(g_definition_mutex) {}

Result<ArchitectureConfig> load_config(const std::filesystem::path& workspace_dir) {
  const std::filesystem::path file = definition_path(workspace_dir);
  const DefinitionLock lock;
  // The file is created under the same lock that covers the check, so two callers in this process
  // cannot both create it; the empty definition is returned without reading the new file back.
  if (!util::exists(file)) {
    ArchitectureConfig config;
    QM_TRY(write_definition(file, write_config_pretty(config)));
    return config;
  }
  // A read failure returns the system's text; a parse failure returns read_config's text with its
  // position.
  QM_TRY_ASSIGN(std::string text, util::read_text_file(file));
  return read_config(text);
}

Result<ArchitectureConfig> load_config_without_creating(const std::filesystem::path& workspace_dir) {
  const DefinitionLock lock;
  // The lock spans the check and the nested load_config, so no save of this process comes between
  // them.
  if (!util::exists(definition_path(workspace_dir))) return ArchitectureConfig{};
  return load_config(workspace_dir);
}

Result<void> save_config(const std::filesystem::path& workspace_dir, const ArchitectureConfig& config) {
  const std::filesystem::path file = definition_path(workspace_dir);
  // Formatting happens before the lock is taken, so the lock covers only the write.
  const std::string text = write_config_pretty(config);
  const DefinitionLock lock;
  return write_definition(file, text);
}

std::optional<std::string> last_written_definition(const std::filesystem::path& workspace_dir) {
  const DefinitionLock lock;
  // Uses the same key as write_definition, so any spelling of the workspace path that normalises
  // alike finds the entry.
  const auto found = g_written.find(written_key(definition_path(workspace_dir)));
  if (found == g_written.end()) return std::nullopt;
  return found->second;
}

Result<std::optional<Baseline>> load_baseline(const std::filesystem::path& workspace_dir) {
  const std::filesystem::path file = workspace_dir / k_baseline_file_name;
  const DefinitionLock lock;
  std::error_code error;
  // symlink_status does not follow links, so a dangling link is not not_found and goes on to the
  // read, which fails. Other status errors also leave the type other than not_found and end in the
  // read's error.
  if (std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::not_found) {
    return std::optional<Baseline>();
  }
  auto text = util::read_text_file(file, k_baseline_size_limit);
  if (!text) return make_error(baseline_error(text.error().message));
  auto baseline = read_baseline(*text);
  if (!baseline) return make_error(baseline_error(baseline.error().message));
  return std::optional<Baseline>(std::move(*baseline));
}

Result<void> save_baseline(const std::filesystem::path& workspace_dir, Baseline baseline) {
  // Sorting and dropping repeated pairs before writing gives the same file whatever order the
  // caller built the entries in.
  sort_baseline(baseline);
  const std::string text = write_baseline_pretty(baseline);
  const DefinitionLock lock;
  // Baseline writes are not remembered in g_written; only definition writes are.
  if (auto saved = util::write_file_atomic(workspace_dir / k_baseline_file_name, text); !saved) {
    return make_error(baseline_error(saved.error().message));
  }
  return {};
}

Result<std::vector<RuleViolation>> load_stored_violations(const std::filesystem::path& workspace_dir) {
  const DefinitionLock lock;
  // A missing file yields no violations and is not created; otherwise load_config reads it.
  if (!util::exists(definition_path(workspace_dir))) return std::vector<RuleViolation>();
  QM_TRY_ASSIGN(ArchitectureConfig config, load_config(workspace_dir));
  return std::move(config.rule_violations);
}

void store_rule_violations(const std::filesystem::path& workspace_dir, ArchitectureConfig& config,
                           std::vector<RuleViolation> violations) {
  const DefinitionLock lock;
  config.rule_violations = std::move(violations);
  // The caller's config keeps the new violations even when the save fails.
  if (auto saved = save_config(workspace_dir, config); !saved) {
    throw Stop(fmt::format("Failed to save config: {}", saved.error().message));
  }
}

void store_rule_violations(const std::filesystem::path& workspace_dir, const std::vector<RuleViolation>& violations) {
  // One lock covers the load and the save, so no other save of this process lands between them.
  const DefinitionLock lock;
  auto config = load_config(workspace_dir);
  if (!config) throw Stop(fmt::format("Failed to load config: {}", config.error().message));
  store_rule_violations(workspace_dir, *config, violations);
}

}  // namespace quillmark::persistence
