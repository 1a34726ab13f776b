/*
 * Groups graph nodes into strongly connected components and numbers each component so that a
 * component comes only after every component it reaches. It walks the graph with an explicit call
 * stack instead of recursion.
 */
#include "graph/components.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace quillmark::graph {

// Tarjan's method with an explicit call stack. A component is complete, and numbered,
// only after every component it reaches, which gives the sinks-first numbering.
Components strongly_connected_components(const Adjacency& edges) {
  // Marks both nodes not yet reached and nodes not yet assigned to a component.
  constexpr std::size_t k_unvisited = std::numeric_limits<std::size_t>::max();
  const std::size_t n = edges.size();
  std::vector<std::size_t> index(n, k_unvisited), low(n, 0);
  Components result;
  result.of_node.assign(n, k_unvisited);
  std::vector<bool> on_stack(n, false);
  std::vector<std::size_t> stack;
  // Each frame holds a node and the position of the next outgoing edge to follow, which takes the
  // place of a recursive call.
  std::vector<std::pair<std::size_t, std::size_t>> calls;  // node, next edge to follow
  std::size_t next_index = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != k_unvisited) continue;
    calls.emplace_back(root, 0);
    index[root] = low[root] = next_index++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!calls.empty()) {
      // These names refer into `calls`, so they must not be used after `calls` grows or shrinks.
      // Each branch continues after pushing, and `node` is copied before the pop.
      auto& [node, edge] = calls.back();
      if (edge < edges[node].size()) {
        const std::size_t next = edges[node][edge++];
        if (index[next] == k_unvisited) {
          index[next] = low[next] = next_index++;
          stack.push_back(next);
          on_stack[next] = true;
          calls.emplace_back(next, 0);
        } else if (on_stack[next]) {
          // A back edge to a node still on the stack lowers this node's low link to that node's
          // index.
          low[node] = std::min(low[node], index[next]);
        }
        continue;
      }
      const std::size_t done = node;
      calls.pop_back();
      // Passes the finished child's low link up to its parent, as a returning recursive call
      // would.
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
      // A node whose low link is below its own index belongs to a component rooted further up the
      // stack.
      if (low[done] != index[done]) continue;
      while (true) {
        const std::size_t member = stack.back();
        stack.pop_back();
        on_stack[member] = false;
        // For edges 0→1, 1→0 and 1→2, node 2 finishes first and becomes component 0, and {0,1}
        // becomes component 1.
        result.of_node[member] = result.count;
        if (member == done) break;
      }
      ++result.count;
    }
  }
  return result;
}

}  // namespace quillmark::graph
