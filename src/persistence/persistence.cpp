#include "persistence/persistence.hpp"

#include <sys/stat.h>

#include <fmt/core.h>

#include "path/path.hpp"
#include "util/file.hpp"

namespace quillmark::persistence {

namespace {

std::recursive_mutex g_definition_mutex;

std::filesystem::path definition_path() { return path::resolve_workspace_dir() / k_definition_file_name; }

}  // namespace

DefinitionLock::DefinitionLock() : m_lock(g_definition_mutex) {}

Result<ArchitectureConfig> load_config() {
  const std::filesystem::path file = definition_path();
  const DefinitionLock lock;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    ArchitectureConfig config;
    if (auto written = util::write_file_atomic(file, write_config_pretty(config)); !written) {
      return std::unexpected(written.error());
    }
    return config;
  }
  auto text = util::read_text_file(file);
  if (!text) return std::unexpected(text.error());
  return read_config(*text);
}

Result<void> save_config(const ArchitectureConfig& config) {
  const std::filesystem::path file = definition_path();
  const std::string text = write_config_pretty(config);
  const DefinitionLock lock;
  return util::write_file_atomic(file, text);
}

void store_rule_violations(const std::vector<RuleViolation>& violations) {
  const DefinitionLock lock;
  auto config = load_config();
  if (!config) throw Stop(fmt::format("Failed to load config: {}", config.error().message));
  config->rule_violations = violations;
  if (auto saved = save_config(*config); !saved) {
    throw Stop(fmt::format("Failed to save config: {}", saved.error().message));
  }
}

}  // namespace quillmark::persistence
