/*
 * Tests two views of a module graph, each built from the graph and its module tree. The grouped
 * view is a document of nodes, links and panels. The compound view is a set of elements in which
 * directories become parent nodes. Both are compared as their JSON.
 */
#include "services/package_graph/cytoscape.hpp"
#include "services/package_graph/unoviz.hpp"

#include <gtest/gtest.h>

#include "scanner/package/tree_transformation.hpp"

namespace quillmark::services {
namespace {

graph::DependencyGraph modules(std::vector<std::pair<std::string, std::vector<std::string>>> entries) {
  graph::DependencyGraph graph;
  for (auto& [module, dependencies] : entries) graph.insert_or_assign(module, dependencies);
  return graph;
}

std::string grouped(const graph::DependencyGraph& graph) {
  // Both helpers build the tree from the same graph they pass in.
  return to_json(build_grouped_graph(graph, scanner::build_module_tree(graph)));
}

std::string compound(const graph::DependencyGraph& graph) {
  return to_json(build_compound_elements(graph, scanner::build_module_tree(graph)));
}

TEST(GroupedGraph, Documents) {
  struct Case {
    std::string name;
    graph::DependencyGraph graph;
    std::string json;
  };
  // Root modules stay ungrouped. A deeper module takes its first segment as group and its parent
  // directory's last segment as sub_group, so a::b::c::z gets group a and sub_group c. A module
  // that is also a directory, like `a`, appears twice: bare and inside its own group. Links keep
  // each source's dependency order, self edges included. Group panels are dashed, while sub-group
  // panels gather modules from all groups by name, as `b` does for a::b::y and d::b::v.
  const std::vector<Case> cases = {
      {"empty", {}, R"({"nodes":[],"links":[],"panels":[]})"},
      {"flat with a self edge", modules({{"lib", {"lib", "a"}}, {"a", {}}}),
       R"({"nodes":[{"id":"a","name":"a"},{"id":"lib","name":"lib"}],)"
       R"("links":[{"source":"lib","target":"lib"},{"source":"lib","target":"a"}],"panels":[]})"},
      {"module named like its directory", modules({{"a", {}}, {"a::b", {"a"}}}),
       R"({"nodes":[{"id":"a","name":"a"},{"id":"a","name":"a","group":"a"},{"id":"a::b","name":"b","group":"a"}],)"
       R"("links":[{"source":"a::b","target":"a"}],)"
       R"("panels":[{"nodes":["a","a::b"],"label":"a","dashed_outline":true}]})"},
      {"groups and shared sub-group names",
       modules(
           {{"lib", {}}, {"a", {}}, {"a::x", {}}, {"a::b::y", {}}, {"a::b::c::z", {}}, {"d::w", {}}, {"d::b::v", {}}}),
       R"({"nodes":[{"id":"a","name":"a"},{"id":"lib","name":"lib"},{"id":"a","name":"a","group":"a"},)"
       R"({"id":"a::x","name":"x","group":"a"},{"id":"a::b::y","name":"y","group":"a","sub_group":"b"},)"
       R"({"id":"a::b::c::z","name":"z","group":"a","sub_group":"c"},)"
       R"({"id":"d::w","name":"w","group":"d"},{"id":"d::b::v","name":"v","group":"d","sub_group":"b"}],"links":[],)"
       R"("panels":[{"nodes":["a","a::x","a::b::y","a::b::c::z"],"label":"a","dashed_outline":true},)"
       R"({"nodes":["d::w","d::b::v"],"label":"d","dashed_outline":true},)"
       R"({"nodes":["a::b::y","d::b::v"],"label":"b"},{"nodes":["a::b::c::z"],"label":"c"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grouped(c.graph), c.json);
  }
}

TEST(CompoundElements, Documents) {
  struct Case {
    std::string name;
    graph::DependencyGraph graph;
    std::string json;
  };
  // A directory becomes a parent node whose id is its path. When that path is already a module's
  // id, the directory's id gets a trailing slash (`a/`, `a::b/`) to keep ids unique, and children
  // point at that id. Edge ids join source and target with `->`, and edges follow the graph's
  // order of sources.
  const std::vector<Case> cases = {
      {"empty", {}, R"({"nodes":[],"edges":[]})"},
      {"nested directories", modules({{"lib", {"a::x"}}, {"a::x", {}}, {"a::b::y", {}}}),
       R"({"nodes":[{"data":{"id":"lib","name":"lib"}},{"data":{"id":"a","name":"a"}},)"
       R"({"data":{"id":"a::x","name":"x","parent":"a"}},{"data":{"id":"a::b","name":"b","parent":"a"}},)"
       R"({"data":{"id":"a::b::y","name":"y","parent":"a::b"}}],)"
       R"("edges":[{"data":{"id":"lib->a::x","source":"lib","target":"a::x"}}]})"},
      {"directory sharing its path with a module keeps ids unique",
       modules({{"lib", {"a"}}, {"a", {"lib"}}, {"a::b", {"a"}}, {"a::b::c", {}}}),
       R"({"nodes":[{"data":{"id":"a","name":"a"}},{"data":{"id":"lib","name":"lib"}},)"
       R"({"data":{"id":"a/","name":"a"}},{"data":{"id":"a::b","name":"b","parent":"a/"}},)"
       R"({"data":{"id":"a::b/","name":"b","parent":"a/"}},{"data":{"id":"a::b::c","name":"c","parent":"a::b/"}}],)"
       R"("edges":[{"data":{"id":"a->lib","source":"a","target":"lib"}},)"
       R"({"data":{"id":"a::b->a","source":"a::b","target":"a"}},{"data":{"id":"lib->a","source":"lib","target":"a"}}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compound(c.graph), c.json);
  }
}

}  // namespace
}  // namespace quillmark::services
