#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graph/dependency_graph.hpp"
#include "scanner/package/tree_transformation.hpp"

// The compound graph elements: one node per module inside a compound node per
// directory, one edge per edge of the module graph.
namespace quillmark::services {

struct CytoscapeNodeData {
  std::string id;
  std::string name;
  std::optional<std::string> parent;
  bool operator==(const CytoscapeNodeData&) const = default;
};

struct CytoscapeEdgeData {
  std::string id;
  std::string source;
  std::string target;
  bool operator==(const CytoscapeEdgeData&) const = default;
};

struct CytoscapeElements {
  std::vector<CytoscapeNodeData> nodes;
  std::vector<CytoscapeEdgeData> edges;
};

// `tree` is `build_module_tree(graph)`. Nodes, depth first from the root: a directory's
// modules (id: the module path, name: its last segment, parent: the directory's node,
// none at the top), then each subdirectory's compound node (name: its segment, id: its
// `::`-joined path with as many '/' appended as make it differ from every module path
// and earlier id) followed by its contents. Edges: one per dependency, in graph order,
// id "source->target". Never fails.
CytoscapeElements build_compound_elements(const graph::DependencyGraph& graph, const scanner::ModuleTree& tree);

// {"nodes":[{"data":{…}}…],"edges":[{"data":{…}}…]}; an absent parent is left out.
void write_json(util::JsonWriter& writer, const CytoscapeElements& elements);
std::string to_json(const CytoscapeElements& elements);

}  // namespace quillmark::services
