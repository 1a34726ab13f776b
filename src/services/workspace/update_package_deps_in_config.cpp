#include "services/workspace/update_package_deps_in_config.hpp"

#include "path/path.hpp"
#include "persistence/persistence.hpp"
#include "scanner/workspace/graph_creation.hpp"

namespace quillmark::services {

Result<void> update_package_deps_in_config() {
  const persistence::DefinitionLock lock;
  auto config = persistence::load_config();
  if (!config) return std::unexpected(config.error());
  const scanner::ScanResults scan = scanner::scan_workspace(path::resolve_workspace_dir());
  for (persistence::Package& package : config->packages) {
    const auto node = scan.dependency_graph.find(package.name);
    if (node != scan.dependency_graph.end()) package.dependencies = node->second;
  }
  return persistence::save_config(*config);
}

}  // namespace quillmark::services
