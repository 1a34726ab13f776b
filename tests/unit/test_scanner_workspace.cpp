#include "scanner/workspace/filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "scanner/workspace/graph_creation.hpp"
#include "scanner/workspace/nested.hpp"
#include "temp_dir.hpp"

namespace quillmark::scanner {
namespace {

using quillmark::testing::TempDir;

void make_package(const TempDir& dir, const std::string& relative, const std::string& manifest = "") {
  dir.write(relative + "/Cargo.toml", manifest.empty() ? "[package]\nname = \"x\"\n" : manifest);
  dir.mkdir(relative + "/src");
}

std::vector<std::string> relative(const TempDir& dir, const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> names;
  for (const auto& path : paths) names.push_back(path.lexically_relative(dir.path()).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FindPackageDirs, NeedsManifestAndSourceDirectoryAndSkipsLinkedTrees) {
  TempDir dir;
  make_package(dir, ".");
  make_package(dir, "crates/a");
  dir.write("crates/b/Cargo.toml", "");  // no src/
  dir.write("crates/c/src/lib.rs", "");  // no Cargo.toml
  dir.write("crates/d/Cargo.toml", "");
  dir.write("crates/d/src", "a file, not a directory");
  make_package(dir, ".hidden/target/deep/copy");
  make_package(dir, "elsewhere/e");
  std::filesystem::create_directory_symlink("../elsewhere", dir.path() / "crates/linked");
  std::filesystem::create_directory_symlink("../elsewhere/e", dir.path() / "crates/e-link");
  std::filesystem::create_directory_symlink(".", dir.path() / "loop");

  const auto found = find_package_dirs(dir.path());
  // A link to a package directory is one (`loop` points at the workspace itself);
  // nothing below a link is visited.
  EXPECT_EQ(relative(dir, found), (std::vector<std::string>{".", ".hidden/target/deep/copy", "crates/a",
                                                            "crates/e-link", "elsewhere/e", "loop"}));
  EXPECT_EQ(found.front(), dir.path());  // the workspace directory is reported first
}

std::string toml_list(const std::vector<std::string>& entries) {
  std::string list = "[";
  for (const std::string& entry : entries) list += (list.size() > 1 ? ", \"" : "\"") + entry + "\"";
  return list + "]";
}

// The root manifest with these members and excludes; the root is itself a package
// named ".", and every package is named by its path, so the graph's names are the
// members the scan kept.
void write_root(const TempDir& dir, const std::vector<std::string>& members, const std::vector<std::string>& exclude,
                const std::filesystem::path& at = {}) {
  dir.write((at / "Cargo.toml").string(), "[package]\nname = \".\"\n[workspace]\nmembers = " + toml_list(members) +
                                              "\nexclude = " + toml_list(exclude) + "\n");
}

std::vector<std::string> scanned_members(const std::filesystem::path& workspace) {
  std::vector<std::string> names;
  for (const auto& [name, dependencies] : scan_workspace(workspace).dependency_graph) names.push_back(name);
  return names;
}

TEST(ScanWorkspaceMembers, PathsCompareByComponentsAndExcludesAreExact) {
  TempDir dir;
  for (const char* package : {"crates/a", "crates/old", "crates/old/inner", "crates/b", "tools/t"}) {
    make_package(dir, package, fmt::format("[package]\nname = \"{}\"\n", package));
  }
  dir.mkdir("src");

  struct Case {
    std::vector<std::string> members;
    std::vector<std::string> exclude;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{"crates/*", "crates/old/inner"}, {"crates/old"}, {"crates/a", "crates/b", "crates/old/inner"}},
      {{"crates/a/", "crates/./a", "crates//a"}, {}, {"crates/a"}},
      {{"."}, {}, {"."}},
      {{"crates"}, {}, {}},  // a parent directory takes in nothing below it
      {{"crates/*"}, {"crates"}, {"crates/a", "crates/b", "crates/old"}},
      {{"does/not/exist", "crates/?"}, {}, {"crates/a", "crates/b"}},
      {{"**/t"}, {}, {"tools/t"}},
      {{"crates/[ab]"}, {}, {}},  // a class alone is no pattern: a literal, non-existent path
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.members));
    write_root(dir, c.members, c.exclude);
    EXPECT_EQ(scanned_members(dir.path()), c.kept);
  }
}

// A link is followed before a `..` after it is applied, as the system resolves paths:
// `link/../a` is the `a` beside the link's target, not the one beside the link.
TEST(ScanWorkspaceMembers, LinksAreFollowedBeforeParentComponents) {
  TempDir dir;
  for (const char* package : {"a", "deep/a"}) {
    make_package(dir, package, fmt::format("[package]\nname = \"{}\"\n", package));
  }
  dir.mkdir("deep/inner");
  dir.mkdir("src");
  std::filesystem::create_directory_symlink("deep/inner", dir.path() / "link");

  struct Case {
    std::vector<std::string> members;
    std::vector<std::string> exclude;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{"link/../a"}, {}, {"deep/a"}},
      {{"link/../?"}, {}, {"deep/a"}},  // a pattern: the matcher finds `inner` and `a` there
      {{"missing/../a"}, {}, {}},
      {{"missing/../?"}, {}, {}},
      {{"a/Cargo.toml/../../a"}, {}, {}},  // a file is no directory to climb out of
      {{"a", "deep/a"}, {"link/../a"}, {"a"}},
      {{"a", "deep/a"}, {"missing/../a"}, {"a", "deep/a"}},
      {{"link/../../a"}, {}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.members) + " excluding " + ::testing::PrintToString(c.exclude));
    write_root(dir, c.members, c.exclude);
    EXPECT_EQ(scanned_members(dir.path()), c.kept);
  }
}

TEST(ScanWorkspaceMembers, WorkspaceDirectoryIsMatchedLiterally) {
  TempDir dir;
  const std::string odd = "ws[1]*?";
  make_package(dir, odd + "/crates/a", "[package]\nname = \"a\"\n");
  write_root(dir, {"crates/*"}, {}, odd);
  EXPECT_EQ(scanned_members(dir.path() / odd), std::vector<std::string>{"a"});
}

TEST(ScanWorkspaceMembers, MalformedPatternStops) {
  TempDir dir;
  make_package(dir, "crates/a");
  write_root(dir, {"crates/***"}, {});
  try {
    scan_workspace(dir.path());
    FAIL() << "expected a stop";
  } catch (const Stop& stop) {
    EXPECT_TRUE(std::string_view(stop.what()).starts_with("Invalid member pattern `crates/***`: ")) << stop.what();
  }
}

TEST(ScanWorkspace, BrokenNonMemberManifestsAreNeverRead) {
  TempDir dir;
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
  make_package(dir, "crates/app", "[package]\nname = \"app\"\n[dependencies]\ncore = { path = \"../core\" }\n");
  make_package(dir, "crates/core", "[package]\nname = \"core\"\n[dev-dependencies]\napp = \"1\"\n");
  make_package(dir, "tests/fixtures/broken", "this is [not toml");
  make_package(dir, "target/package/app-0.1.0", "[workspace]\n");
  EXPECT_EQ(graph::to_json(scan_workspace(dir.path()).dependency_graph), R"({"app":["core"],"core":[]})");
}

}  // namespace
}  // namespace quillmark::scanner
