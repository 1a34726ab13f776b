/*
 * Tests the coupling figures computed from a dependency graph and the workspace metrics read from
 * a saved definition. Results are compared as JSON, which fixes both the numbers and how the
 * floats are printed.
 */
#include "services/workspace/metrics.hpp"

#include <gtest/gtest.h>

#include "persistence/persistence.hpp"
#include "temp_dir.hpp"

namespace quillmark::services {
namespace {

// insert_or_assign lets a later entry for a name replace an earlier one.
graph::DependencyGraph working(std::vector<std::pair<std::string, std::vector<std::string>>> entries) {
  graph::DependencyGraph graph;
  for (auto& [name, dependencies] : entries) graph.insert_or_assign(name, dependencies);
  return graph;
}

std::string coupling_json(const graph::DependencyGraph& graph) {
  std::string json;
  for (const CouplingMetrics& metrics : compute_coupling_metrics(graph)) json += to_json(metrics);
  return json;
}

TEST(CouplingMetrics, FiguresAndNumberForm) {
  struct Case {
    std::string name;
    graph::DependencyGraph graph;
    std::string json;
  };
  // The figures fit instability = fan_out / (fan_in + fan_out), with 0.0 when both are zero. In
  // the second case the duplicate q counts once, so p's fan_out is 2, and the outside name x gets
  // its own entry with fan_in 1. For `a`, 2 / (1 + 2) prints as 0.6666667. A self edge counts both
  // ways, so s has fan_in 1 and fan_out 2.
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"p depends on q and on an outside name", working({{"p", {"q", "x", "q"}}, {"q", {}}}),
       R"({"package":"p","fan_in":0,"fan_out":2,"instability":1.0})"
       R"({"package":"q","fan_in":1,"fan_out":0,"instability":0.0})"
       R"({"package":"x","fan_in":1,"fan_out":0,"instability":0.0})"},
      {"fractions in single precision",
       working({{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"b", "c"}}, {"e", {"b"}}}),
       R"({"package":"a","fan_in":1,"fan_out":2,"instability":0.6666667})"
       R"({"package":"b","fan_in":3,"fan_out":1,"instability":0.25})"
       R"({"package":"c","fan_in":3,"fan_out":1,"instability":0.25})"
       R"({"package":"d","fan_in":0,"fan_out":2,"instability":1.0})"
       R"({"package":"e","fan_in":0,"fan_out":1,"instability":1.0})"},
      {"one third and self dependency", working({{"s", {"s", "t"}}, {"t", {}}, {"u", {"t"}}}),
       R"({"package":"s","fan_in":1,"fan_out":2,"instability":0.6666667})"
       R"({"package":"t","fan_in":2,"fan_out":0,"instability":0.0})"
       R"({"package":"u","fan_in":0,"fan_out":1,"instability":1.0})"},
      {"byte order of names", working({{"b", {}}, {"a", {}}, {"ab", {}}}),
       R"({"package":"a","fan_in":0,"fan_out":0,"instability":0.0})"
       R"({"package":"ab","fan_in":0,"fan_out":0,"instability":0.0})"
       R"({"package":"b","fan_in":0,"fan_out":0,"instability":0.0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(coupling_json(c.graph), c.json);
  }
  // A third in single precision prints as 0.33333334, fewer digits than a double would show.
  EXPECT_EQ(to_json(CouplingMetrics{"x", 2, 1, 1.0f / 3.0f}),
            R"({"package":"x","fan_in":2,"fan_out":1,"instability":0.33333334})");
}

TEST(WorkspaceMetrics, FromTheStoredDefinition) {
  quillmark::testing::TempDir dir;
  dir.write("Cargo.toml", "[workspace]\n");
  persistence::ArchitectureConfig config;
  // q is listed twice, and p's fan_in of 0 shows that the later q, with no dependencies, is the
  // one used. The duplicate q in p's list counts once, and the planned package is left out of
  // coupling.
  config.packages = {{"p", {"q", "q"}, std::nullopt, ""}, {"q", {"p"}, std::nullopt, ""}, {"q", {}, std::nullopt, ""}};
  config.planned_packages = {{"planned", {"p"}, std::nullopt, ""}};
  ASSERT_TRUE(persistence::save_config(dir.path(), config));

  const auto metrics = get_workspace_metrics(dir.path());
  ASSERT_TRUE(metrics) << metrics.error().message;
  EXPECT_EQ(to_json(*metrics),
            R"({"coupling":[{"package":"p","fan_in":0,"fan_out":1,"instability":1.0},)"
            R"({"package":"q","fan_in":1,"fan_out":0,"instability":0.0}],)"
            R"("total_counts":{"packages":2,"dependencies":2},"workspace_counts":{"packages":2,"dependencies":2}})");

  EXPECT_EQ(get_package_coupling(dir.path(), "q").value(), (CouplingMetrics{"q", 1, 0, 0.0f}));
  // The lookup is case-sensitive, and the error names the package as it was given.
  EXPECT_EQ(get_package_coupling(dir.path(), "Q").error().message, "Package Q not found in workspace");

  // Overwriting the definition with an empty object makes loading fail with the parser's message.
  dir.write(persistence::k_definition_file_name, "{}");
  EXPECT_EQ(get_workspace_metrics(dir.path()).error().message, "missing field `layers` at line 1 column 2");
}

}  // namespace
}  // namespace quillmark::services
