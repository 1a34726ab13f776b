/*
 * Refreshes the definition's dependency lists from the package graph of a fresh scan and saves the
 * definition; `run_validation` calls it under the definition lock, just before checking the rules.
 */
#include "services/workspace/update_package_deps_in_config.hpp"

#include "persistence/persistence.hpp"
#include "scanner/workspace/graph_creation.hpp"

namespace quillmark::services {

Result<void> sync_package_deps(const std::filesystem::path& workspace_dir, persistence::ArchitectureConfig& config,
                               std::span<const scanner::DiscoveredPackage> members) {
  const graph::DependencyGraph graph = scanner::package_graph(members);
  for (persistence::Package& package : config.packages) {
    const auto node = graph.find(package.name);
    // The whole list is replaced by the graph's list, not merged with the old one.
    if (node != graph.end()) package.dependencies = node->second;
  }
  return persistence::save_config(workspace_dir, config);
}

}  // namespace quillmark::services
