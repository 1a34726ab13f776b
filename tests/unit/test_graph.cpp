/*
 * Tests the dependency graph's add_edge, its byte-ordered keys and its to_json form. It also tests
 * the scanner functions that build a graph from workspace members and then drop edges to names
 * that are not members, and the JSON form of scan results with its timestamp.
 */
#include "graph/dependency_graph.hpp"

#include <gtest/gtest.h>

#include "scanner/workspace/graph_creation.hpp"

namespace quillmark {
namespace {

// A target already in a source's list is not added again, a self edge is kept, and targets stay in
// the order they were first added; y and z never become keys.
TEST(DependencyGraph, AddEdgeKeepsListsFreeOfRepeatsAndMakesOnlySourcesKeys) {
  graph::DependencyGraph graph;
  graph::add_edge(graph, "x", "y");
  graph::add_edge(graph, "x", "y");
  graph::add_edge(graph, "x", "z");
  graph::add_edge(graph, "x", "x");
  EXPECT_EQ(graph::to_json(graph), R"({"x":["y","z","x"]})");
}

// Byte order puts B (0x42) before a (0x61), a prefix before the longer names that extend it, and a
// name starting with a byte above 0x7f last.
TEST(DependencyGraph, KeysInByteOrder) {
  graph::DependencyGraph graph;
  for (const char* name : {"b", "ab", "a", "B", "\xC3\xA9"}) graph::add_edge(graph, name, "t");
  std::string order;
  for (const auto& [name, targets] : graph) order += name + " ";
  EXPECT_EQ(order, "B a ab b \xC3\xA9 ");
}

// Builds a member whose path is "dir/" plus the name and whose dependencies each map to version
// "1".
scanner::DiscoveredPackage member(std::string name, std::vector<std::string> dependencies) {
  scanner::DiscoveredPackage package{"dir/" + name, {{name}, scanner::DependencyMap{}}, {}};
  for (std::string& dependency : dependencies) package.manifest.dependencies->emplace(dependency, std::string("1"));
  return package;
}

TEST(DependencyGraph, CreateGraphThenKeepInternalEdges) {
  const std::vector<scanner::DiscoveredPackage> members = {
      member("util", {"otherlib", "core"}), member("app", {"util", "extlib", "core", "app"}), member("core", {"old"}),
      member("core", {}),  // a later member of the same name wins
  };
  const graph::DependencyGraph created = scanner::create_graph(members);
  // Each member's targets appear here in sorted order, though app's were given as util, extlib,
  // core, app. The second core replaces the first, so old is gone. keep_internal_edges then
  // removes otherlib and extlib, which are not keys.
  EXPECT_EQ(graph::to_json(created), R"({"app":["app","core","extlib","util"],"core":[],"util":["core","otherlib"]})");
  EXPECT_EQ(graph::to_json(scanner::keep_internal_edges(created)),
            R"({"app":["app","core","util"],"core":[],"util":["core"]})");
}

TEST(ScanResults, TimestampIsNineIntegers) {
  using namespace std::chrono;
  // 2025-06-18 14:03:22.123456789 UTC is day 169 of the year.
  const sys_days day = year{2025} / June / 18;
  const scanner::ScanResults results{
      {}, time_point_cast<system_clock::duration>(day + hours{14} + minutes{3} + seconds{22} + nanoseconds{123456789})};
  // On a clock with microsecond resolution, time_point_cast truncates 123456789 ns to 123456 µs,
  // which prints as 123456000.
  const std::string expected_nanos = system_clock::period::den >= 1000000000 ? "123456789" : "123456000";
  // The nine numbers are the year, day of year, hour, minute, second and nanoseconds, followed by
  // three zeros.
  EXPECT_EQ(scanner::to_json(results),
            R"({"dependency_graph":{},"timestamp":[2025,169,14,3,22,)" + expected_nanos + ",0,0,0]}");
}

}  // namespace
}  // namespace quillmark
