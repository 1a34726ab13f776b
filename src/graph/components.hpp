#pragma once

#include <cstddef>
#include <vector>

namespace quillmark::graph {

// A directed graph over the nodes 0..n-1: each node's successors.
using Adjacency = std::vector<std::vector<std::size_t>>;

struct Components {
  std::size_t count = 0;
  std::vector<std::size_t> of_node;  // each node's component
};

// The strongly connected components. Numbered sinks first: a component reached from
// another has the smaller number. Never recurses, so a long chain cannot exhaust the stack.
Components strongly_connected_components(const Adjacency& successors);

}  // namespace quillmark::graph
