#include "services/workspace/update_package_deps_in_config.hpp"

#include "persistence/persistence.hpp"
#include "scanner/workspace/graph_creation.hpp"

namespace quillmark::services {

Result<persistence::ArchitectureConfig> sync_package_deps(const std::filesystem::path& workspace_dir) {
  const persistence::DefinitionLock lock;
  QM_TRY_ASSIGN(persistence::ArchitectureConfig config, persistence::load_config(workspace_dir));
  const scanner::ScanResults scan = scanner::scan_workspace(workspace_dir);
  for (persistence::Package& package : config.packages) {
    const auto node = scan.dependency_graph.find(package.name);
    if (node != scan.dependency_graph.end()) package.dependencies = node->second;
  }
  QM_TRY(persistence::save_config(workspace_dir, config));
  return config;
}

Result<void> update_package_deps_in_config(const std::filesystem::path& workspace_dir) {
  QM_TRY(sync_package_deps(workspace_dir));
  return {};
}

}  // namespace quillmark::services
