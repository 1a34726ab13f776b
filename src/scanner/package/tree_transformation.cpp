/*
 * Arranges a dependency graph's module paths into a tree of path segments, and takes the last
 * segment of a path.
 */
#include "scanner/package/tree_transformation.hpp"

namespace quillmark::scanner {

ModuleTree build_module_tree(const graph::DependencyGraph& graph) {
  ModuleTree root;
  for (const auto& [module, dependencies] : graph) {
    ModuleTree* node = &root;
    std::string_view rest = module;
    for (std::size_t separator = rest.find("::"); separator != std::string_view::npos; separator = rest.find("::")) {
      // operator[] creates missing nodes, so "a::b::y" walks root, a, b and files the full path at
      // b.
      node = &node->children[std::string(rest.substr(0, separator))];
      rest.remove_prefix(separator + 2);
    }
    node->modules.push_back(module);
  }
  return root;
}

std::string_view last_segment(std::string_view module) {
  const std::size_t separator = module.rfind("::");
  return separator == std::string_view::npos ? module : module.substr(separator + 2);
}

}  // namespace quillmark::scanner
