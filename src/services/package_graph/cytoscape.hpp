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

CytoscapeElements build_compound_elements(const graph::DependencyGraph& graph, const scanner::ModuleTree& tree);

// {"nodes":[{"data":{…}}…],"edges":[{"data":{…}}…]}; an absent parent is left out.
std::string to_json(const CytoscapeElements& elements);

}  // namespace quillmark::services
