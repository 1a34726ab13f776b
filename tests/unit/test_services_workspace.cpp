/*
 * Tests that rule checking reports each dependency whose two packages both sit in layers with no
 * allow rule from the first layer to the second. It also tests that validate_rules first syncs
 * each stored package's dependencies from the Cargo manifests, then checks, then stores the result
 * in the definition file. A third test covers loading: it writes a default definition once and
 * never overwrites a file it cannot parse. Each case compares the whole violation list, so order
 * and repeats are part of what is checked.
 */
#include "services/workspace/rule_validation.hpp"

#include <gtest/gtest.h>

#include "persistence/persistence.hpp"
#include "temp_dir.hpp"

namespace quillmark::services {
namespace {

using persistence::ArchitectureConfig;
using persistence::Layer;
using persistence::Package;
using persistence::Rule;
using persistence::RuleViolation;
using quillmark::testing::read_all;
using quillmark::testing::TempDir;

// Builds a package from just a name and its dependencies, with the other two members unset and
// empty, so only those two inputs can affect rule checking.
Package package(std::string name, std::vector<std::string> dependencies) {
  return Package{std::move(name), std::move(dependencies), std::nullopt, ""};
}

// A violation reads as package, its layer, dependency, the dependency's layer, and a rule {X, Y}
// lets layer X depend on layer Y. For example, in "last layer wins" p is listed in A and then B,
// so it counts as B. The rule A to B does not cover B to B, so {p, B, q, B} is reported.
TEST(FindRuleViolations, AllowRuleSemantics) {
  const std::vector<Layer> two_layers = {{"A", "", {"p"}}, {"B", "", {"q"}}};
  // The six config members in each case are layers, packages, rules, planned packages, domains and
  // stored violations, matching the order the default file lists them.
  struct Case {
    std::string name;
    ArchitectureConfig config;
    std::vector<RuleViolation> expected;
  };
  const std::vector<Case> cases = {
      {"no rules", {two_layers, {package("p", {"q"})}, {}, {}, {}, {}}, {{"p", "A", "q", "B"}}},
      {"rule allows", {two_layers, {package("p", {"q"})}, {{"A", "B"}}, {}, {}, {}}, {}},
      {"reverse rule does not", {two_layers, {package("p", {"q"})}, {{"B", "A"}}, {}, {}, {}}, {{"p", "A", "q", "B"}}},
      {"same layer needs a self rule",
       {{{"A", "", {"p", "q"}}}, {package("p", {"q"})}, {}, {}, {}, {}},
       {{"p", "A", "q", "A"}}},
      {"self rule", {{{"A", "", {"p", "q"}}}, {package("p", {"q"})}, {{"A", "A"}}, {}, {}, {}}, {}},
      {"not transitive",
       {{{"A", "", {"p"}}, {"B", "", {"q"}}, {"C", "", {"r"}}},
        {package("p", {"r"})},
        {{"A", "B"}, {"B", "C"}},
        {},
        {},
        {}},
       {{"p", "A", "r", "C"}}},
      {"packages in no layer are never judged",
       {two_layers, {package("x", {"q"}), package("p", {"x", "q"})}, {}, {}, {}, {}},
       {{"p", "A", "q", "B"}}},
      {"last layer wins",
       {{{"A", "", {"p"}}, {"B", "", {"q", "p"}}}, {package("p", {"q"})}, {{"A", "B"}}, {}, {}, {}},
       {{"p", "B", "q", "B"}}},
      {"repeats are kept, order follows packages then dependencies",
       {two_layers, {package("q", {"p"}), package("p", {"q", "q"}), package("q", {"p"})}, {}, {}, {}, {}},
       {{"q", "B", "p", "A"}, {"p", "A", "q", "B"}, {"p", "A", "q", "B"}, {"q", "B", "p", "A"}}},
      {"no layers", {{}, {package("p", {"q"})}, {}, {}, {}, {}}, {}},
      {"planned packages are not checked", {two_layers, {}, {}, {package("p", {"q"})}, {}, {}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE puts the case name on any failing comparison, since all cases share this one
    // loop.
    EXPECT_EQ(find_rule_violations(c.config), c.expected);
  }
}

// app's manifest declares core and serde, but only core is a workspace member, so the synced list
// for app becomes just core. core declares nothing, so its stale "old" is cleared.
TEST(ValidateRules, SyncsChecksAndStoresInTheFile) {
  TempDir dir;
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
  dir.write("crates/app/Cargo.toml", "[package]\nname = \"app\"\n[dependencies]\ncore = \"1\"\nserde = \"1\"\n");
  dir.mkdir("crates/app/src");
  dir.write("crates/core/Cargo.toml", "[package]\nname = \"core\"\n");
  dir.mkdir("crates/core/src");

  ArchitectureConfig config;
  config.layers = {{"Domain", "", {"core"}}, {"App", "", {"app"}}};
  config.packages = {package("app", {"stale"}), package("core", {"old"}), package("gone", {"core"})};
  // Only Domain to Domain is allowed, so app (App) depending on core (Domain) must be reported.
  config.rules = {{"Domain", "Domain"}};
  ASSERT_TRUE(persistence::save_config(dir.path(), config));

  const auto violations = validate_rules(dir.path());
  ASSERT_TRUE(violations) << violations.error().message;
  // `gone` is in no layer: only app's synced dependency is judged.
  EXPECT_EQ(*violations, (std::vector<RuleViolation>{{"app", "App", "core", "Domain"}}));

  // Reloading from disk shows that the sync and the violations were written back, not only
  // returned.
  const auto stored = persistence::load_config(dir.path());
  ASSERT_TRUE(stored);
  // Stored packages keep their order: app, core, gone.
  EXPECT_EQ(stored->packages[0].dependencies, std::vector<std::string>{"core"});
  EXPECT_TRUE(stored->packages[1].dependencies.empty());
  EXPECT_EQ(stored->packages[2].dependencies, std::vector<std::string>{"core"});  // unknown to the scan: kept
  EXPECT_EQ(stored->rule_violations, *violations);
}

// On first load the default document with six empty arrays is written. An empty file written
// afterwards fails to load and stays untouched, and store_rule_violations then throws a Stop
// carrying the load error instead of writing over it.
TEST(Persistence, LoadCreatesTheDefaultOnceAndNeverOverwrites) {
  TempDir dir;
  dir.write("Cargo.toml", "[workspace]\n");
  const auto file = dir.path() / persistence::k_definition_file_name;

  ASSERT_TRUE(persistence::load_config(dir.path()));
  EXPECT_EQ(read_all(file),
            "{\n  \"layers\": [],\n  \"packages\": [],\n  \"rules\": [],\n  \"planned_packages\": [],\n"
            "  \"domains\": [],\n  \"rule_violations\": []\n}");

  dir.write(persistence::k_definition_file_name, "");
  EXPECT_FALSE(persistence::load_config(dir.path()));
  EXPECT_EQ(read_all(file), "");
  try {
    persistence::store_rule_violations(dir.path(), {});
    FAIL() << "expected a stop";
  } catch (const Stop& stop) {
    EXPECT_TRUE(std::string_view(stop.what()).starts_with("Failed to load config: ")) << stop.what();
  }
  EXPECT_EQ(read_all(file), "");
}

}  // namespace
}  // namespace quillmark::services
