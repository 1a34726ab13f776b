#include "services/package_graph/cytoscape.hpp"

#include <unordered_set>

#include "util/json_writer.hpp"

namespace quillmark::services {

namespace {

// Node ids must be unique, but a directory can share its path with a module
// (`src/a.rs` or `src/a/mod.rs` beside `src/a/b.rs`: both would be `a`). Module nodes
// keep their module path as id, since edges refer to them. A directory node takes
// its path, and when that is already taken, the path followed by as many "/" as make
// it unique: "/" cannot occur in a module path (it separates file name components),
// so such an id never collides with a module.
class CompoundBuilder {
 public:
  CompoundBuilder(const graph::DependencyGraph& graph, CytoscapeElements& elements) : m_elements(elements) {
    for (const auto& [module, dependencies] : graph) m_used_ids.insert(module);
  }

  void visit(const scanner::ModuleTree& node, const std::optional<std::string>& parent, const std::string& prefix) {
    for (const std::string& module : node.modules)
      m_elements.nodes.push_back({module, std::string(scanner::last_segment(module)), parent});
    for (const auto& [segment, child] : node.children) {
      const std::string path = prefix.empty() ? segment : prefix + "::" + segment;
      const std::string id = unique_id(path);
      m_elements.nodes.push_back({id, segment, parent});
      visit(child, id, path);
    }
  }

 private:
  std::string unique_id(std::string id) {
    while (!m_used_ids.insert(id).second) id += '/';
    return id;
  }

  CytoscapeElements& m_elements;
  std::unordered_set<std::string> m_used_ids;
};

}  // namespace

CytoscapeElements build_compound_elements(const graph::DependencyGraph& graph, const scanner::ModuleTree& tree) {
  CytoscapeElements elements;
  CompoundBuilder(graph, elements).visit(tree, std::nullopt, "");
  for (const auto& [module, dependencies] : graph) {
    for (const std::string& dependency : dependencies) {
      elements.edges.push_back({module + "->" + dependency, module, dependency});
    }
  }
  return elements;
}

void write_json(util::JsonWriter& writer, const CytoscapeElements& elements) {
  writer.start_object();
  writer.key("nodes");
  writer.start_array();
  for (const CytoscapeNodeData& node : elements.nodes) {
    writer.start_object();
    writer.key("data");
    writer.start_object();
    writer.key("id");
    writer.string(node.id);
    writer.key("name");
    writer.string(node.name);
    if (node.parent) {
      writer.key("parent");
      writer.string(*node.parent);
    }
    writer.end_object();
    writer.end_object();
  }
  writer.end_array();
  writer.key("edges");
  writer.start_array();
  for (const CytoscapeEdgeData& edge : elements.edges) {
    writer.start_object();
    writer.key("data");
    writer.start_object();
    writer.key("id");
    writer.string(edge.id);
    writer.key("source");
    writer.string(edge.source);
    writer.key("target");
    writer.string(edge.target);
    writer.end_object();
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
}

std::string to_json(const CytoscapeElements& elements) { return util::to_json_text(elements); }

}  // namespace quillmark::services
