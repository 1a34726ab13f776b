/*
 * Tests read_manifest_details, which records where each key of the top-level dependencies table is
 * declared: its line, its column, its trimmed source text, and whether it carries a package key.
 * It also returns the package and lib names and the paths of path dependencies across all
 * dependency tables.
 */
#include "scanner/workspace/manifest_details.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace quillmark::scanner;

namespace {

struct DeclarationCase {
  std::string_view toml;
  std::string_view key;
  std::size_t line;  // 0: not declared under [dependencies]
  // A 1-based column of the key; a leading tab counts as one, and a quoted key starts at its
  // quote.
  std::size_t column;
  // The declaring line with surrounding whitespace and the CR of CR LF removed.
  std::string_view text;
  // Set when the declaration has a package key.
  bool renamed;
};

TEST(ReadManifestDetails, PlacesEachWayOfDeclaringADependency) {
  const DeclarationCase cases[] = {
      {"[package]\nname = \"a\"\n\n[dependencies]\nb = \"1\"\n", "b", 5, 1, "b = \"1\"", false},
      {"[dependencies]\n  x = \"1\"\n\t\"b-c\" = { path = \"../b\" }  \n", "b-c", 3, 2, "\"b-c\" = { path = \"../b\" }",
       false},
      {"[dependencies]\nb.path = \"../b\"\nb.workspace = true\n", "b", 2, 1, "b.path = \"../b\"", false},
      {"[dependencies]\n\n[dependencies.b]\npath = \"../b\"\n", "b", 3, 15, "[dependencies.b]", false},
      {"[dependencies.b.features]\nx = []\n", "b", 1, 15, "[dependencies.b.features]", false},
      {"dependencies = { a = \"1\", b = { package = \"real\" } }\n", "b", 1, 27,
       "dependencies = { a = \"1\", b = { package = \"real\" } }", true},
      {"dependencies.b = { package = \"real\", path = \"x\" }\n", "b", 1, 14,
       "dependencies.b = { package = \"real\", path = \"x\" }", true},
      {"[dependencies]\r\nb = \"1\"\r\n", "b", 2, 1, "b = \"1\"", false},
      {"[dependencies]\ntext = \"\"\"\nb = 1\n\"\"\"\nb = \"2\"\n", "b", 5, 1, "b = \"2\"", false},
      {"[dev-dependencies]\nb = \"1\"\n[target.'cfg(unix)'.dependencies]\nb = \"1\"\n", "b", 0, 0, "", false},
  };
  for (const DeclarationCase& c : cases) {
    SCOPED_TRACE(c.toml);
    const auto details = read_manifest_details(c.toml);
    ASSERT_TRUE(details) << details.error().message;
    const auto found = details->dependencies.find(std::string(c.key));
    // A line of 0 means the key must be missing from the map.
    if (c.line == 0) {
      EXPECT_EQ(found, details->dependencies.end());
      continue;
    }
    ASSERT_NE(found, details->dependencies.end());
    EXPECT_EQ(found->second.line, c.line);
    EXPECT_EQ(found->second.column, c.column);
    EXPECT_EQ(found->second.text, c.text);
    EXPECT_EQ(found->second.renamed, c.renamed);
  }
}

TEST(ReadManifestDetails, NamesAndPathDependencies) {
  const auto details = read_manifest_details(R"(
[package]
name = "app"
[lib]
name = "app_core"
[dependencies]
b = { path = "../b" }
c = "1"
[dev-dependencies]
t = { path = "../testing" }
b = { path = "../b" }
[build-dependencies.gen]
path = "../gen"
[target.'cfg(unix)'.dependencies]
u = { path = "../unix" }
)");
  ASSERT_TRUE(details) << details.error().message;
  EXPECT_EQ(details->package_name, "app");
  EXPECT_EQ(details->lib_name, "app_core");
  // Paths are collected in text order from every dependency table, including target ones, and
  // "../b" appears once although two tables declare it.
  EXPECT_EQ(details->path_dependencies, (std::vector<std::string>{"../b", "../testing", "../gen", "../unix"}));

  const auto bare = read_manifest_details("[workspace]\n");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->package_name, std::nullopt);
  EXPECT_EQ(bare->lib_name, std::nullopt);
}

// Text that is not TOML is refused, and the message names the failing line.
TEST(ReadManifestDetails, RefusesWhatIsNotToml) {
  const auto details = read_manifest_details("[dependencies\n");
  ASSERT_FALSE(details);
  EXPECT_NE(details.error().message.find("at line 1"), std::string::npos) << details.error().message;
}

}  // namespace
