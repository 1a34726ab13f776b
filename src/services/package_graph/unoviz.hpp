#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graph/dependency_graph.hpp"
#include "scanner/package/tree_transformation.hpp"

// The grouped graph document: modules with their group (top-level directory) and
// sub-group (innermost directory), the module graph's edges, and member panels.
namespace quillmark::services {

struct NodeDatum {
  std::string id;
  std::string name;
  std::optional<std::string> group;
  std::optional<std::string> sub_group;
  bool operator==(const NodeDatum&) const = default;
};

struct LinkDatum {
  std::string source;
  std::string target;
  bool operator==(const LinkDatum&) const = default;
};

struct Panel {
  std::vector<std::string> nodes;
  std::string label;
  std::optional<bool> dashed_outline;
  bool operator==(const Panel&) const = default;
};

struct GraphJson {
  std::vector<NodeDatum> nodes;
  std::vector<LinkDatum> links;
  std::optional<std::vector<Panel>> panels;
};

// `tree` is `build_module_tree(graph)`. Nodes in the tree's depth-first order, one per
// module: its group is the top-level directory it lies in, its sub-group the innermost
// directory below that (none at the top level); a top-level module named like a
// directory adds a second node that stands in that directory's group. Links: one per
// dependency, in graph order. Panels: one per group (dashed outline), then one per
// sub-group, each in the order its name first appears, listing its nodes in node order.
// Never fails.
GraphJson build_grouped_graph(const graph::DependencyGraph& graph, const scanner::ModuleTree& tree);

// Compact JSON; absent optional fields are left out.
void write_json(util::JsonWriter& writer, const GraphJson& document);
std::string to_json(const GraphJson& document);

}  // namespace quillmark::services
