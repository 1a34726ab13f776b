/*
 * Tests propose_definition, which turns a dependency graph into a layered definition. Packages go
 * by dependency level, with each cycle kept in one layer. Levels are merged into the asked number
 * of layers, and the rules are exactly the layer pairs the edges need. Small fixed cases pin exact
 * layouts, and a seeded random test checks invariants over generated workspaces. Further tests
 * cover default_layer_count, the strongly connected components routine, and warnings about cycles
 * the rules allow.
 */
#include "services/workspace/proposal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/core.h>

#include "graph/components.hpp"
#include "services/workspace/rule_validation.hpp"
#include "services/workspace/warnings.hpp"

namespace quillmark::services {
namespace {

using graph::DependencyGraph;
using persistence::ArchitectureConfig;
using persistence::Layer;
using persistence::Rule;

std::vector<std::vector<std::string>> layer_packages(const ArchitectureConfig& config) {
  std::vector<std::vector<std::string>> packages;
  for (const Layer& layer : config.layers) packages.push_back(layer.packages);
  return packages;
}

std::vector<std::pair<std::string, std::string>> rule_pairs(const ArchitectureConfig& config) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Rule& rule : config.rules) pairs.emplace_back(rule.from, rule.to);
  return pairs;
}

TEST(ProposeDefinition, SmallGraphs) {
  struct Case {
    std::string name;
    DependencyGraph graph;
    std::optional<int> layers;
    std::vector<std::vector<std::string>> expected_layers;
    std::vector<std::pair<std::string, std::string>> expected_rules;
  };
  // Layer 1 is the top, where packages depend on those below. In `a cycle shares a layer`, a and b
  // depend on each other, so both sit in Layer 2, which then needs the rule Layer 2 -> Layer 2.
  // Names that are no key in the graph, such as serde, appear in no layer and need no rule.
  const std::vector<Case> cases = {
      {"no members", {}, 4, {}, {}},
      {"one member", {{"solo", {}}}, 4, {{"solo"}}, {}},
      {"independent members share the only level", {{"a", {}}, {"b", {}}}, 3, {{"a", "b"}}, {}},
      {"chain, one layer per level",
       {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}},
       3,
       {{"a"}, {"b"}, {"c"}},
       {{"Layer 1", "Layer 2"}, {"Layer 2", "Layer 3"}}},
      // Three levels of one package into two layers: both splits are as even; the
      // lowest band is cut first.
      {"chain merged into fewer layers",
       {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}},
       2,
       {{"a", "b"}, {"c"}},
       {{"Layer 1", "Layer 1"}, {"Layer 1", "Layer 2"}}},
      {"more layers asked than levels",
       {{"app", {"core"}}, {"core", {}}},
       12,
       {{"app"}, {"core"}},
       {{"Layer 1", "Layer 2"}}},
      {"a package naming itself needs its layer's own rule", {{"a", {"a"}}}, 2, {{"a"}}, {{"Layer 1", "Layer 1"}}},
      {"a cycle shares a layer",
       {{"a", {"b"}}, {"b", {"a", "c"}}, {"c", {}}, {"top", {"a"}}},
       3,
       {{"top"}, {"a", "b"}, {"c"}},
       {{"Layer 1", "Layer 2"}, {"Layer 2", "Layer 2"}, {"Layer 2", "Layer 3"}}},
      {"names that are no node are left out",
       {{"a", {"serde", "b"}}, {"b", {"tokio"}}},
       2,
       {{"a"}, {"b"}},
       {{"Layer 1", "Layer 2"}}},
      // Level sizes 1,1,4 (from the bottom): the four on top make a layer of their own.
      {"bands of similar size",
       {{"t1", {"m"}}, {"t2", {"m"}}, {"t3", {"m"}}, {"t4", {"m"}}, {"m", {"base"}}, {"base", {}}},
       2,
       {{"t1", "t2", "t3", "t4"}, {"base", "m"}},
       {{"Layer 1", "Layer 2"}, {"Layer 2", "Layer 2"}}},
      {"unusual names are kept as they are",
       {{"a b", {"q\"<x>"}}, {"q\"<x>", {"ünï"}}, {"ünï", {}}},
       3,
       {{"a b"}, {"q\"<x>"}, {"ünï"}},
       {{"Layer 1", "Layer 2"}, {"Layer 2", "Layer 3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArchitectureConfig config = propose_definition(c.graph, c.layers);
    EXPECT_EQ(layer_packages(config), c.expected_layers);
    EXPECT_EQ(rule_pairs(config), c.expected_rules);
    for (std::size_t i = 0; i < config.layers.size(); ++i)
      EXPECT_EQ(config.layers[i].name, fmt::format("Layer {}", i + 1));
    EXPECT_TRUE(config.planned_packages.empty());
    EXPECT_TRUE(config.domains.empty());
    EXPECT_TRUE(config.rule_violations.empty());
    // Each graph key gives one package, whose dependencies keep the graph's order with external
    // names removed.
    ASSERT_EQ(config.packages.size(), c.graph.size());
    for (const persistence::Package& package : config.packages) {
      std::vector<std::string> internal;
      for (const std::string& d : c.graph.at(package.name)) {
        if (c.graph.contains(d)) internal.push_back(d);
      }
      EXPECT_EQ(package.dependencies, internal) << package.name;
      EXPECT_EQ(package.focus, std::nullopt);
    }
  }
}

TEST(ProposeDefinition, DefaultLayerCount) {
  struct Case {
    std::size_t packages, levels;
    int expected;
  };
  // Each case is a package count, a level count and the expected layers. The result never exceeds
  // the levels: 43 packages over 9 levels give 5, but over 3 levels give 3. Zero packages give
  // zero, and 100000 packages over 200 levels give 12.
  for (const Case& c : std::vector<Case>{{0, 0, 0},
                                         {1, 1, 1},
                                         {5, 1, 1},
                                         {2, 2, 2},
                                         {4, 4, 2},
                                         {43, 9, 5},
                                         {43, 3, 3},
                                         {1000, 40, 10},
                                         {100000, 200, 12}}) {
    EXPECT_EQ(default_layer_count(c.packages, c.levels), c.expected) << c.packages << " " << c.levels;
  }
}

// Random workspaces shaped like real ones (most crates depend on a few lower ones,
// some on many, a few cycles and self-dependencies that manifests can declare): the
// proposal must hold for every one of them.
DependencyGraph random_workspace(std::mt19937& random, std::size_t size) {
  DependencyGraph graph;
  std::vector<std::string> names;
  // Multiplying by 7919 modulo size scatters the names, so the graph's sorted order differs from
  // creation order. For every size used here the names are still distinct.
  for (std::size_t i = 0; i < size; ++i) names.push_back(fmt::format("crate-{:04}", (i * 7919) % size));
  for (std::size_t i = 0; i < size; ++i) {
    // graph[...] creates the node even when it gets no edges, so crate 0, and any crate that draws
    // a count of 0, still appears.
    auto& deps = graph[names[i]];
    if (i == 0) continue;
    // Edges to earlier crates alone cannot form a cycle. The rare edge to one of the next three
    // crates can close one, and the rare self edge adds a self-dependency.
    std::uniform_int_distribution<std::size_t> lower(0, i - 1);
    const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 6)(random);
    for (std::size_t d = 0; d < count; ++d) graph::add_edge(graph, names[i], names[lower(random)]);
    // The min keeps the index in range, and for the last crate the edge becomes a self edge.
    if (random() % 40 == 0) graph::add_edge(graph, names[i], names[std::min(size - 1, i + 1 + random() % 3)]);
    if (random() % 60 == 0) graph::add_edge(graph, names[i], names[i]);
    (void)deps;
  }
  return graph;
}

TEST(ProposeDefinition, EveryPackageOnceNoViolationExactlyTheNeededRules) {
  // The fixed seed makes every run generate the same workspaces.
  std::mt19937 random(23);
  for (const std::size_t size : {2u, 3u, 10u, 43u, 150u, 1000u}) {
    // For more than 100 crates only every fifth layer count is tried.
    for (int layers = k_min_proposed_layers; layers <= k_max_proposed_layers; layers += (size > 100 ? 5 : 1)) {
      SCOPED_TRACE(fmt::format("{} crates, {} layers", size, layers));
      const DependencyGraph graph = random_workspace(random, size);
      const ArchitectureConfig config = propose_definition(graph, layers);

      std::unordered_map<std::string, std::size_t> layer_index;
      for (std::size_t i = 0; i < config.layers.size(); ++i) {
        EXPECT_FALSE(config.layers[i].packages.empty()) << "empty layer " << i;
        for (const std::string& name : config.layers[i].packages) {
          // emplace fails on a second insertion, which catches a package placed in two layers.
          EXPECT_TRUE(layer_index.emplace(name, i).second) << name << " placed twice";
        }
      }
      EXPECT_EQ(layer_index.size(), graph.size());

      // Layers in an order where every rule points down or stays within one layer.
      std::unordered_map<std::string, std::size_t> index_of_name;
      for (std::size_t i = 0; i < config.layers.size(); ++i) index_of_name[config.layers[i].name] = i;
      // used collects the layer pair of every edge. The given rules must equal it exactly, so no
      // rule is missing or extra, and each rule must point to the same layer or one with a higher
      // index.
      std::set<std::pair<std::size_t, std::size_t>> used;
      for (const auto& [name, deps] : graph) {
        for (const std::string& d : deps) used.emplace(layer_index.at(name), layer_index.at(d));
      }
      std::set<std::pair<std::size_t, std::size_t>> given;
      for (const Rule& rule : config.rules) {
        const std::size_t from = index_of_name.at(rule.from), to = index_of_name.at(rule.to);
        EXPECT_LE(from, to) << rule.from << " -> " << rule.to;
        EXPECT_TRUE(given.emplace(from, to).second) << "repeated rule";
      }
      EXPECT_EQ(given, used);
      EXPECT_EQ(find_rule_violations(config), std::vector<persistence::RuleViolation>{});

      // As many layers as asked unless the graph has fewer levels.
      graph::Adjacency successors;
      std::map<std::string, std::size_t> node;
      // Node numbers follow the graph's iteration order, which matches the loop below that fills
      // successors.
      for (const auto& [name, deps] : graph) node.emplace(name, node.size());
      for (const auto& [name, deps] : graph) {
        successors.emplace_back();
        for (const std::string& d : deps) successors.back().push_back(node.at(d));
      }
      const graph::Components components = graph::strongly_connected_components(successors);
      std::vector<std::size_t> level(components.count, 0);
      std::vector<std::vector<std::size_t>> nodes_of(components.count);
      for (std::size_t i = 0; i < successors.size(); ++i) nodes_of[components.of_node[i]].push_back(i);
      std::size_t levels = 0;
      // Components come sinks first, so every component that this one depends on already has its
      // level. Its own level is one above the highest of those, and edges inside the component add
      // nothing. levels ends as the height of the condensed graph.
      for (std::size_t c = 0; c < components.count; ++c) {
        for (std::size_t i : nodes_of[c]) {
          for (std::size_t next : successors[i]) {
            if (components.of_node[next] != c) level[c] = std::max(level[c], level[components.of_node[next]] + 1);
          }
        }
        levels = std::max(levels, level[c] + 1);
      }
      EXPECT_EQ(config.layers.size(), std::min<std::size_t>(levels, static_cast<std::size_t>(layers)));

      // The same input gives the same answer.
      EXPECT_EQ(propose_definition(graph, layers), config);
      // With the graph's own names as the known packages and an empty third argument, the proposal
      // must raise no problems.
      EXPECT_TRUE(find_definition_problems(config,
                                           [&] {
                                             std::unordered_set<std::string> names;
                                             for (const auto& [name, deps] : graph) names.insert(name);
                                             return names;
                                           }(),
                                           {})
                      .empty());
    }
  }
}

TEST(StronglyConnectedComponents, SinksFirstAndDeepChains) {
  // 0 -> 1 <-> 2 -> 3, 4 alone.
  const graph::Components small = graph::strongly_connected_components({{1}, {2}, {1, 3}, {}, {}});
  EXPECT_EQ(small.count, 4u);
  EXPECT_EQ(small.of_node[1], small.of_node[2]);
  EXPECT_LT(small.of_node[3], small.of_node[1]);
  EXPECT_LT(small.of_node[1], small.of_node[0]);
  // A chain far deeper than a recursive walk could take.
  graph::Adjacency chain(200000);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i].push_back(i + 1);
  const graph::Components deep = graph::strongly_connected_components(chain);
  EXPECT_EQ(deep.count, chain.size());
  // The sink at the end of the chain is numbered first, so node 0 gets the last number, 199999.
  EXPECT_EQ(deep.of_node.front(), chain.size() - 1);
}

TEST(DefinitionWarnings, CyclesTheRulesAllow) {
  // Only problem lines that mention a cycle are kept, so other complaints about this bare config
  // do not affect the result.
  const auto cycles = [](std::vector<Layer> layers, std::vector<Rule> rules) {
    ArchitectureConfig config;
    config.layers = std::move(layers);
    config.rules = std::move(rules);
    std::vector<std::string> lines;
    for (std::string& line : find_definition_problems(config, {}, {})) {
      if (line.find("cycle") != std::string::npos) lines.push_back(std::move(line));
    }
    return lines;
  };
  const std::vector<Layer> abc = {{"A", "", {}}, {"B", "", {}}, {"C", "", {}}, {"D", "", {}}};
  struct Case {
    std::string name;
    std::vector<Rule> rules;
    std::vector<std::string> expected;
  };
  // Each cycle is printed from the layer that comes earliest in the list. Among several cycles in
  // one group, the shortest is chosen, so B->C->B wins over A->B->C->A. Each separate group gives
  // its own line. A layer absent from the list, like X, can still close a cycle.
  const std::vector<Case> cases = {
      {"downward rules and self rules allow none", {{"A", "A"}, {"A", "B"}, {"B", "C"}, {"A", "C"}, {"C", "C"}}, {}},
      {"two layers allowing each other",
       {{"A", "B"}, {"B", "A"}},
       {"warning: the rules allow a cycle of layers: `A` -> `B` -> `A`"}},
      {"the shortest cycle of a group",
       {{"A", "B"}, {"B", "C"}, {"C", "A"}, {"C", "B"}},
       {"warning: the rules allow a cycle of layers: `B` -> `C` -> `B`"}},
      {"one line per group",
       {{"A", "B"}, {"B", "A"}, {"C", "D"}, {"D", "C"}, {"B", "C"}},
       {"warning: the rules allow a cycle of layers: `A` -> `B` -> `A`",
        "warning: the rules allow a cycle of layers: `C` -> `D` -> `C`"}},
      {"repeated rules count once",
       {{"C", "A"}, {"A", "B"}, {"A", "B"}, {"B", "C"}},
       {"warning: the rules allow a cycle of layers: `A` -> `B` -> `C` -> `A`"}},
      {"layers missing from the list still close a cycle",
       {{"A", "X"}, {"X", "A"}},
       {"warning: the rules allow a cycle of layers: `A` -> `X` -> `A`"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cycles(abc, c.rules), c.expected);
  }
}

}  // namespace
}  // namespace quillmark::services
