/*
 * Tests the Cargo manifest readers. parse_root_manifest reads a workspace root and parse_manifest
 * reads a member crate; each turns TOML text into a typed record or returns an error whose message
 * is compared exactly. read_root_manifest_file and read_manifest_file read a file from disk and,
 * on failure, print a "Failed to read" or "Failed to parse" line to standard error. The
 * ManifestFiles fixture gives each file test its own temporary directory, created in SetUp and
 * removed in TearDown.
 */
#include "scanner/workspace/manifest.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "util/file.hpp"

namespace fs = std::filesystem;
using namespace quillmark::scanner;

namespace {

using Members = std::optional<std::vector<std::string>>;

// Builds the table form of a dependency from its path and workspace flag. An empty optional stands
// for an absent key, so detailed({}, {}) matches an inline table with neither key, such as `y =
// {}` or a git dependency.
DependencyInfo detailed(std::optional<std::string> path, std::optional<bool> workspace) {
  return DetailedDependency{std::move(path), workspace};
}

// The TOML mixes wanted keys with wrongly typed values under keys the records do not read
// (`default-members = 5`, `version = 7`, `name = 5`). The parse still succeeds, which shows those
// keys are skipped rather than type-checked.
TEST(ParseRootManifest, ReadsTheWorkspaceTable) {
  const auto manifest = parse_root_manifest(R"(
[workspace]
members = ["crates/*", "tools/cli"]
exclude = ["crates/old"]
default_members = ["tools/cli"]
default-members = 5
resolver = "2"

[workspace.package]
version = 7

[workspace.dependencies]
anything = 5

[package]
name = 5
)");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  ASSERT_TRUE(manifest->workspace.has_value());
  EXPECT_EQ(manifest->workspace->members, (Members{{"crates/*", "tools/cli"}}));
  EXPECT_EQ(manifest->workspace->exclude, (Members{{"crates/old"}}));
  EXPECT_EQ(manifest->workspace->default_members, (Members{{"tools/cli"}}));
  // [workspace.dependencies] is not the root's own [dependencies] table, so dependencies stays
  // unset.
  EXPECT_FALSE(manifest->dependencies.has_value());
}

// A key that is absent stays an empty optional, which is distinct from a present but empty list.
TEST(ParseRootManifest, AbsentKeysStayAbsent) {
  const auto bare = parse_root_manifest("[workspace]\n");
  ASSERT_TRUE(bare.has_value()) << bare.error().message;
  ASSERT_TRUE(bare->workspace.has_value());
  EXPECT_FALSE(bare->workspace->members.has_value());
  EXPECT_FALSE(bare->workspace->exclude.has_value());
  EXPECT_FALSE(bare->workspace->default_members.has_value());

  // The hyphenated spelling is an unknown key.
  const auto hyphen = parse_root_manifest("[workspace]\ndefault-members = [\"a\"]\n");
  ASSERT_TRUE(hyphen.has_value()) << hyphen.error().message;
  EXPECT_FALSE(hyphen->workspace->default_members.has_value());

  // `members = []` gives a present, empty vector, unlike the bare [workspace] above.
  const auto empty = parse_root_manifest("[workspace]\nmembers = []\n");
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_EQ(empty->workspace->members, (Members{std::vector<std::string>{}}));

  // A text with only [package] still parses as a root; it just has no workspace record.
  const auto package_only = parse_root_manifest("[package]\nname = \"solo\"\n");
  ASSERT_TRUE(package_only.has_value()) << package_only.error().message;
  EXPECT_FALSE(package_only->workspace.has_value());
}

// Root dependencies are read like a member's: a string becomes a version and an inline table
// becomes a detailed dependency.
TEST(ParseRootManifest, ReadsItsDependencies) {
  const auto manifest = parse_root_manifest("[workspace]\n[dependencies]\nserde = \"1\"\ncore = { path = \"core\" }\n");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->dependencies,
            (std::optional<DependencyMap>{{{"serde", DependencyInfo("1")}, {"core", detailed("core", {})}}}));
}

// Only path and workspace survive from a dependency table; git, branch, version, features and
// package are dropped, and `package` does not rename the key. A dotted key and a
// [dependencies.sectioned] table land under their first segment. Wrongly typed values under dev,
// build and target dependency tables do not stop the parse.
TEST(ParseManifest, ReadsNameAndDependencies) {
  const auto manifest = parse_manifest(R"(
[package]
name = "app"
version = "0.1.0"
edition = "2021"

[dependencies]
extlib = "1"
core = { path = "../core" }
util = { workspace = true }
x = { git = "https://example.invalid/x", branch = "main" }
y = {}
alias = { package = "real-name", path = "../real", workspace = false }
dotted.path = "../dotted"

[dependencies.sectioned]
path = "../sectioned"
version = "2"
features = ["a"]

[dev-dependencies]
bad = 5
worse = { path = 1 }

[build-dependencies]
bad = [1]

[target.'cfg(unix)'.dependencies]
bad = true

[features]
default = []
)");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->package.name, "app");
  const DependencyMap expected = {
      {"extlib", DependencyInfo("1")},
      {"core", detailed("../core", {})},
      {"util", detailed({}, true)},
      {"x", detailed({}, {})},
      {"y", detailed({}, {})},
      {"alias", detailed("../real", false)},
      {"dotted", detailed("../dotted", {})},
      {"sectioned", detailed("../sectioned", {})},
  };
  EXPECT_EQ(manifest->dependencies, std::optional<DependencyMap>(expected));
}

// Without a [dependencies] header the map is unset; an empty header gives a present, empty map.
TEST(ParseManifest, DependenciesAbsentOrEmpty) {
  const auto none = parse_manifest("[package]\nname = \"a\"\n");
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_FALSE(none->dependencies.has_value());

  const auto empty = parse_manifest("[package]\nname = \"a\"\n[dependencies]\n");
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_EQ(empty->dependencies, std::optional<DependencyMap>(DependencyMap{}));
}

// One malformed input and the exact error text expected for it.
struct ErrorCase {
  std::string_view toml, message;
};

// Reported for a dependency value that is neither a version string nor a fitting table. It carries
// no key or position, so every such case expects this same text.
constexpr std::string_view k_untagged = "data did not match any variant of untagged enum DependencyInfo";

// Messages name the kind and value found and what was wanted: "a sequence" for a list key, "a
// string" for a list element, "struct Workspace" when workspace is not a table. An array of tables
// such as [[workspace]] counts as a sequence. The last four cases show that text order decides
// which fault is reported, even across tables.
TEST(ParseRootManifest, RejectsMalformedRecords) {
  const std::vector<ErrorCase> cases = {
      {"[workspace]\nmembers = \"a\"", "invalid type: string \"a\", expected a sequence"},
      {"[workspace]\nmembers = [1]", "invalid type: integer `1`, expected a string"},
      {"[workspace]\nmembers = [\"a\", -7]", "invalid type: integer `-7`, expected a string"},
      {"[workspace]\nexclude = [true]", "invalid type: boolean `true`, expected a string"},
      {"[workspace]\nexclude = false", "invalid type: boolean `false`, expected a sequence"},
      {"[workspace]\ndefault_members = \"a\"", "invalid type: string \"a\", expected a sequence"},
      {"[workspace]\nmembers = [[\"a\"]]", "invalid type: sequence, expected a string"},
      {"[workspace]\nmembers = [{ a = 1 }]", "invalid type: map, expected a string"},
      {"[workspace]\nmembers = { a = 1 }", "invalid type: map, expected a sequence"},
      {"workspace = 5", "invalid type: integer `5`, expected struct Workspace"},
      {"workspace = \"ws\"", "invalid type: string \"ws\", expected struct Workspace"},
      {"workspace = []", "invalid type: sequence, expected struct Workspace"},
      {"[[workspace]]\nmembers = []", "invalid type: sequence, expected struct Workspace"},
      {"dependencies = 5", "invalid type: integer `5`, expected a map"},
      {"[workspace]\n[dependencies]\nx = 3", k_untagged},
      // The first fault in the text wins.
      {"[workspace]\nexclude = 1\nmembers = 2", "invalid type: integer `1`, expected a sequence"},
      {"[workspace]\nmembers = 2\nexclude = 1", "invalid type: integer `2`, expected a sequence"},
      {"[dependencies]\nx = 3\n[workspace]\nmembers = 1", k_untagged},
      {"[workspace]\nmembers = 1\n[dependencies]\nx = 3", "invalid type: integer `1`, expected a sequence"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.toml);
    const auto manifest = parse_root_manifest(c.toml);
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(manifest.error().message, c.message);
  }
}

// A member manifest needs [package] with a name, so an empty text reports the missing package. A
// wrong type inside a dependency table (`workspace = "yes"`, `path = 1`) gives the untagged
// message, not a field-level one.
TEST(ParseManifest, RejectsMalformedRecords) {
  const std::vector<ErrorCase> cases = {
      {"", "missing field `package`"},
      {"[workspace]\nmembers = [\"a\"]", "missing field `package`"},
      {"[package]\nversion = \"1.0\"", "missing field `name`"},
      {"package = \"app\"", "invalid type: string \"app\", expected struct Package"},
      {"package = 1", "invalid type: integer `1`, expected struct Package"},
      {"[[package]]\nname = \"app\"", "invalid type: sequence, expected struct Package"},
      {"[package]\nname = 5", "invalid type: integer `5`, expected a string"},
      {"[package]\nname = [\"a\"]", "invalid type: sequence, expected a string"},
      {"[package]\nname = { x = 1 }", "invalid type: map, expected a string"},
      {"dependencies = []\n[package]\nname = \"a\"", "invalid type: sequence, expected a map"},
      {"[package]\nname = \"a\"\n[dependencies]\nz = 3", k_untagged},
      {"[package]\nname = \"a\"\n[dependencies]\nf = 1.5", k_untagged},
      {"[package]\nname = \"a\"\n[dependencies]\nb = true", k_untagged},
      {"[package]\nname = \"a\"\n[dependencies]\nd = 2020-01-01", k_untagged},
      {"[package]\nname = \"a\"\n[dependencies]\na = [\"1\"]", k_untagged},
      {"[package]\nname = \"a\"\n[dependencies]\nw = { workspace = \"yes\" }", k_untagged},
      {"[package]\nname = \"a\"\n[dependencies]\np = { path = 1 }", k_untagged},
      {"[package]\nname = \"a\"\n[dependencies]\nok = \"1\"\n[dependencies.p]\npath = [\"x\"]", k_untagged},
      // A malformed field is reported before a missing one, and the first fault in the text wins.
      {"[dependencies]\nz = 3", k_untagged},
      {"[dependencies]\nz = 3\n[package]\nname = 5", k_untagged},
      {"[package]\nname = 5\n[dependencies]\nz = 3", "invalid type: integer `5`, expected a string"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.toml);
    const auto manifest = parse_manifest(c.toml);
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(manifest.error().message, c.message);
  }
}

TEST(ParseRootManifest, ShowsEachKindOfWrongValue) {
  const std::vector<ErrorCase> cases = {
      {"1.5", "floating point `1.5`"},
      {"1.0", "floating point `1.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"1e-7", "floating point `0.0000001`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {"inf", "floating point `inf`"},
      {"-inf", "floating point `-inf`"},
      {"nan", "floating point `NaN`"},
      {"0x1F", "integer `31`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"false", "boolean `false`"},
      {"1979-05-27", "date `1979-05-27`"},
      {"07:32:00", "time `07:32:00`"},
      {"1979-05-27T07:32:00Z", "date-time `1979-05-27T07:32:00Z`"},
      {"1979-05-27T07:32:00.5+01:30", "date-time `1979-05-27T07:32:00.5+01:30`"},
      {R"("a\"b\\c\nd\te\r\u0001\u007f é")", R"(string "a\"b\\c\nd\te\r\u{1}\u{7f} é")"},
      {R"('C:\dir')", R"(string "C:\\dir")"},
      {R"("")", R"(string "")"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.toml);
    // The prefix puts each value on the members key, so the message wraps its rendering in
    // "invalid type: …, expected a sequence".
    const auto manifest = parse_root_manifest("[workspace]\nmembers = " + std::string(c.toml));
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(manifest.error().message, "invalid type: " + std::string(c.message) + ", expected a sequence");
  }
}

// Syntax errors come from the TOML reader before any field is checked, so both parsers must return
// the same text with 1-based positions. For example, "[package" has 8 characters, so end-of-file
// falls at column 9, and in "name =\n" column 7 is the newline.
TEST(ParseManifest, SyntaxErrorsNameLineAndColumn) {
  const std::vector<ErrorCase> cases = {
      {"[package", "Error while parsing table header: encountered end-of-file at line 1 column 9"},
      {"[package]\nname = \"a\"\nname = \"b\"\n",
       "Error while parsing key-value pair: cannot redefine existing string 'name' at line 3 column 8"},
      {"[package]\nname = \"a\"\n[package]\n",
       "Error while parsing table header: cannot redefine existing table 'package' at line 3 column 1"},
      {"[package]\nname =\n", "Error while parsing key-value pair: expected value, saw '\\n' at line 2 column 7"},
      {"[package]\nname = \"a\xFF\"\n", "Encountered invalid utf-8 sequence at line 2 column 9"},
      // U+029E runs into an unreachable branch of the TOML reader's whitespace table.
      {"[package]\n[\xCA\x9Elude]\n",
       "Error while parsing key: expected bare key starting character or string delimiter, saw "
       "'\xCA\x9E' at line 2 column 2"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.toml);
    const auto manifest = parse_manifest(c.toml);
    ASSERT_FALSE(manifest.has_value());
    EXPECT_EQ(manifest.error().message, c.message);
    const auto root = parse_root_manifest(c.toml);
    ASSERT_FALSE(root.has_value());
    EXPECT_EQ(root.error().message, c.message);
  }
}

// Files are written to a fresh directory per test, removed afterwards.
class ManifestFiles : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX suffix in place, so the name lives in a mutable std::string whose
  // buffer is passed in. A null return fails the test before m_dir is set.
  void SetUp() override {
    std::string temp = (fs::temp_directory_path() / "qm-manifest-XXXXXX").string();
    ASSERT_NE(::mkdtemp(temp.data()), nullptr);
    m_dir = temp;
  }
  // Removal errors are swallowed so that cleanup cannot fail a test.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  // Binary mode writes the bytes unchanged, including \xE9 and line endings. The stream is a
  // temporary that closes at the end of the statement, so the file is complete before its path is
  // returned.
  fs::path write(std::string_view name, std::string_view contents) {
    const fs::path file = m_dir / name;
    std::ofstream(file, std::ios::binary) << contents;
    return file;
  }

  // The per-test directory; every file made by write lies inside it.
  fs::path m_dir;
};

// Capturing stderr shows that a successful read prints nothing.
TEST_F(ManifestFiles, ReadsAWellFormedFile) {
  const fs::path root = write("root.toml", "[workspace]\nmembers = [\"a\"]\n");
  const fs::path member = write("member.toml", "[package]\nname = \"a\"\n[dependencies]\nb = { path = \"../b\" }\n");
  testing::internal::CaptureStderr();
  const auto root_manifest = read_root_manifest_file(root);
  const auto manifest = read_manifest_file(member);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(root_manifest.has_value());
  EXPECT_EQ(root_manifest->workspace->members, (Members{{"a"}}));
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->package.name, "a");
  EXPECT_EQ(manifest->dependencies, (std::optional<DependencyMap>{{{"b", detailed("../b", {})}}}));
}

// Covers three ways a read fails before parsing: a missing file, a directory, and bytes that are
// not UTF-8. The expected reasons come from os_error_text with the errno value, so they match the
// platform's wording.
TEST_F(ManifestFiles, ReportsReadFailures) {
  const fs::path missing = m_dir / "missing.toml";
  const fs::path directory = m_dir / "dir.toml";
  fs::create_directory(directory);
  const fs::path latin1 = write("latin1.toml", "[package]\nname = \"caf\xE9\"\n");
  struct Case {
    fs::path path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {missing, quillmark::util::os_error_text(ENOENT)},
      {directory, quillmark::util::os_error_text(EISDIR)},
      {latin1, "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Both readers print the same line, "Failed to read <path>: <reason>", ending in a newline.
    const std::string expected = "Failed to read " + c.path.string() + ": " + c.error + "\n";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_manifest_file(c.path).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_root_manifest_file(c.path).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  }
}

// Parse failures print "Failed to parse <path>: " and then the same message the string parsers
// return. A workspace-only file, which reads fine as a root, fails as a member for lack of
// [package]. The path is printed unquoted even when it contains a space.
TEST_F(ManifestFiles, ReportsParseFailures) {
  const fs::path virtual_manifest = write("virtual.toml", "[workspace]\nmembers = [\"a\"]\n");
  const fs::path bad_members = write("bad members.toml", "[workspace]\nmembers = \"a\"\n");
  const fs::path broken = write("broken.toml", "[workspace\n");

  testing::internal::CaptureStderr();
  EXPECT_FALSE(read_manifest_file(virtual_manifest).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to parse " + virtual_manifest.string() + ": missing field `package`\n");

  testing::internal::CaptureStderr();
  EXPECT_FALSE(read_root_manifest_file(bad_members).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to parse " + bad_members.string() + ": invalid type: string \"a\", expected a sequence\n");

  testing::internal::CaptureStderr();
  EXPECT_FALSE(read_root_manifest_file(broken).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to parse " + broken.string() +
                ": Error while parsing table header: expected ']', saw '\\n' at line 1 column 11\n");
}

}  // namespace
