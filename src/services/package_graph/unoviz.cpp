/*
 * Builds the grouped document by walking the module tree depth first: Builder appends a node per
 * module and records its group and sub-group membership in two PanelMembers, and
 * build_grouped_graph then copies the graph's edges as links and turns those memberships into
 * panels. write_json writes the document, leaving out absent optional fields.
 */
#include "services/package_graph/unoviz.hpp"

#include <algorithm>
#include <unordered_map>

#include "util/json_writer.hpp"

namespace quillmark::services {

namespace {

// Members by group or sub-group name, kept in the order the names first appear.
class PanelMembers {
 public:
  // The new name's slot is the current size, so a first name gets the next position and an empty
  // list, and a repeat reuses its slot; add("a","x"), add("b","y"), add("a","z") gives
  // [("a",[x,z]),("b",[y])].
  void add(const std::string& name, const std::string& id) {
    const auto [slot, inserted] = m_index.try_emplace(name, m_panels.size());
    if (inserted) m_panels.push_back({name, {}});
    m_panels[slot->second].second.push_back(id);
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>>& panels() const { return m_panels; }

 private:
  std::unordered_map<std::string, std::size_t> m_index;
  std::vector<std::pair<std::string, std::vector<std::string>>> m_panels;
};

// `document` refers to the caller's result, so the builder must not outlive it.
struct Builder {
  GraphJson& document;
  PanelMembers groups;
  PanelMembers sub_groups;

  void visit(const scanner::ModuleTree& node, const std::optional<std::string>& group,
             const std::optional<std::string>& sub_group, bool is_root) {
    // At the root `group` is empty, so top-level modules join no panel.
    for (const std::string& module : node.modules) {
      document.nodes.push_back({module, std::string(scanner::last_segment(module)), group, sub_group});
      if (group) groups.add(*group, module);
      if (sub_group) sub_groups.add(*sub_group, module);
    }
    for (const auto& [segment, child] : node.children) {
      // A top-level module named like its directory opens its own group as well.
      if (is_root && std::find(node.modules.begin(), node.modules.end(), segment) != node.modules.end()) {
        document.nodes.push_back({segment, segment, segment, std::nullopt});
        groups.add(segment, segment);
      }
      // The segment becomes the group at the top; below it the group is carried and the segment
      // becomes the sub-group, so for a::b::c the walk goes root → group a → group a, sub-group b.
      if (group) {
        visit(child, group, segment, false);
      } else {
        visit(child, segment, std::nullopt, false);
      }
    }
  }
};

}  // namespace

GraphJson build_grouped_graph(const graph::DependencyGraph& graph, const scanner::ModuleTree& tree) {
  GraphJson document;
  Builder builder{document, {}, {}};
  builder.visit(tree, std::nullopt, std::nullopt, true);
  for (const auto& [module, dependencies] : graph) {
    for (const std::string& dependency : dependencies) document.links.push_back({module, dependency});
  }
  // Panels are always present, even empty, so write_json always writes "panels".
  document.panels.emplace();
  // Group panels come first and are dashed; sub-group panels leave dashed_outline unset, so that
  // key is not written.
  for (const auto& [name, ids] : builder.groups.panels()) document.panels->push_back({ids, name, true});
  for (const auto& [name, ids] : builder.sub_groups.panels()) document.panels->push_back({ids, name, std::nullopt});
  return document;
}

void write_json(util::JsonWriter& writer, const GraphJson& document) {
  writer.start_object();
  writer.key("nodes");
  writer.start_array();
  for (const NodeDatum& node : document.nodes) {
    writer.start_object();
    writer.key("id");
    writer.string(node.id);
    writer.key("name");
    writer.string(node.name);
    if (node.group) {
      writer.key("group");
      writer.string(*node.group);
    }
    if (node.sub_group) {
      writer.key("sub_group");
      writer.string(*node.sub_group);
    }
    writer.end_object();
  }
  writer.end_array();
  writer.key("links");
  writer.start_array();
  for (const LinkDatum& link : document.links) {
    writer.start_object();
    writer.key("source");
    writer.string(link.source);
    writer.key("target");
    writer.string(link.target);
    writer.end_object();
  }
  writer.end_array();
  if (document.panels) {
    writer.key("panels");
    writer.start_array();
    for (const Panel& panel : *document.panels) {
      writer.start_object();
      writer.key("nodes");
      writer.string_array(panel.nodes);
      writer.key("label");
      writer.string(panel.label);
      if (panel.dashed_outline) {
        writer.key("dashed_outline");
        writer.boolean(*panel.dashed_outline);
      }
      writer.end_object();
    }
    writer.end_array();
  }
  writer.end_object();
}

std::string to_json(const GraphJson& document) { return util::to_json_text(document); }

}  // namespace quillmark::services
