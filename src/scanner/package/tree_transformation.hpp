#pragma once

#include <map>
#include <string>
#include <vector>

#include "graph/dependency_graph.hpp"

namespace quillmark::scanner {

// Module paths arranged by path segment. The root stands for `src`; a module path of
// k segments sits in `modules` of the node reached by its first k - 1 segments.
struct ModuleTree {
  std::vector<std::string> modules;  // whole module paths, ascending
  // Ordered by segment so that the documents drawn from the tree are reproducible.
  std::map<std::string, ModuleTree, std::less<>> children;
};

// The graph's module paths (its keys; the dependencies play no part) arranged as
// above. A node exists for every directory on the way to a module, also when it
// holds no module itself. Never fails.
ModuleTree build_module_tree(const graph::DependencyGraph& graph);

// The last segment of a module path: "a::b::y" -> "y".
std::string_view last_segment(std::string_view module);

}  // namespace quillmark::scanner
