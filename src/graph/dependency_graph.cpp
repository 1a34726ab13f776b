#include "graph/dependency_graph.hpp"

#include <algorithm>

#include "util/json_writer.hpp"

namespace quillmark::graph {

void add_edge(DependencyGraph& graph, std::string_view from, std::string_view to) {
  auto node = graph.find(from);
  if (node == graph.end()) node = graph.emplace(std::string(from), std::vector<std::string>{}).first;
  std::vector<std::string>& targets = node->second;
  if (std::find(targets.begin(), targets.end(), to) == targets.end()) targets.emplace_back(to);
}

void write_json(util::JsonWriter& writer, const DependencyGraph& graph) {
  writer.start_object();
  for (const auto& [name, targets] : graph) {
    writer.key(name);
    writer.string_array(targets);
  }
  writer.end_object();
}

// Not `util::to_json_text`: the graph is a standard map, so its `write_json` is out
// of reach of argument-dependent lookup.
std::string to_json(const DependencyGraph& graph) {
  util::JsonWriter writer;
  write_json(writer, graph);
  return writer.take();
}

}  // namespace quillmark::graph
