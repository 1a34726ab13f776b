/*
 * Builds both drawing documents of one package from a single extraction of its module graph.
 */
#include "services/package_graph/package_graph.hpp"

#include "scanner/package/extraction.hpp"
#include "scanner/package/tree_transformation.hpp"

namespace quillmark::services {

PackageGraph build_package_graph(const std::filesystem::path& package_dir) {
  const graph::DependencyGraph graph = scanner::extract_module_graph(package_dir);
  // The tree is built once from the same graph and given to both builders, which expect it to
  // match that graph.
  const scanner::ModuleTree tree = scanner::build_module_tree(graph);
  return PackageGraph{build_grouped_graph(graph, tree), build_compound_elements(graph, tree)};
}

}  // namespace quillmark::services
