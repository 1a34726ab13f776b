/*
 * Exercises the package scanner: mapping file paths below src to module names, flattening Rust use
 * trees and resolving them to known modules, grouping modules into a tree by path segment, finding
 * a package directory by manifest name, and counting lines in .rs files. The use-tree and path
 * tests use hand-built inputs. The two extract_module_graph tests then run the same mapping and
 * resolution over real temporary trees and compare the graph's JSON, so a change to a helper shows
 * up in both places.
 */
#include "scanner/package/extraction.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "rust_syntax/rust_syntax.hpp"
#include "scanner/package/lines_of_code.hpp"
#include "scanner/package/tree_transformation.hpp"
#include "temp_dir.hpp"

namespace quillmark::scanner {
namespace {

using quillmark::testing::TempDir;
using rust_syntax::UseTree;

TEST(ModulePath, FromFilePathBelowSrc) {
  // Each pair is a path relative to src and its expected module. mod.rs names its directory,
  // except at the top level, where it stays `mod`. Only a final .rs is stripped, so `x.rs/y.rs`
  // keeps the directory's suffix, and a non-.rs file gives nullopt.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"lib.rs", "lib"}, {"main.rs", "main"},          {"a.rs", "a"},
      {"a/mod.rs", "a"}, {"a/b.rs", "a::b"},           {"a/b/mod.rs", "a::b"},
      {"mod.rs", "mod"}, {"bin/tool.rs", "bin::tool"}, {"x.rs/y.rs", "x.rs::y"},
      {"x.rs", "x"},     {"notes.txt", std::nullopt},
  };
  for (const auto& [file, module] : cases) {
    SCOPED_TRACE(file);
    EXPECT_EQ(module_path_of(file), module);
  }
}

// These helpers fill a UseTree field by field: kind, identifier, alias and children. Glob and
// group nodes have no identifier, and a path node holds exactly one child.
UseTree name(std::string identifier) { return {UseTree::Kind::name, std::move(identifier), "", {}}; }
UseTree rename(std::string identifier, std::string alias) {
  return {UseTree::Kind::rename, std::move(identifier), std::move(alias), {}};
}
UseTree glob() { return {UseTree::Kind::glob, "", "", {}}; }
UseTree group(std::vector<UseTree> children) { return {UseTree::Kind::group, "", "", std::move(children)}; }
UseTree path(std::string identifier, UseTree child) {
  return {UseTree::Kind::path, std::move(identifier), "", {std::move(child)}};
}

TEST(FlattenUseTree, NamesAndRenamesEmitGlobsDoNot) {
  // use crate::{a::X, b::{self, Y as Z}, c::*};
  const UseTree tree = path(
      "crate", group({path("a", name("X")), path("b", group({name("self"), rename("Y", "Z")})), path("c", glob())}));
  // Each leaf becomes the full list of segments from the root. A rename keeps its original name
  // `Y` rather than the alias, `self` stays a segment, and the glob under `c` yields no path.
  EXPECT_EQ(flatten_use_tree(tree),
            (std::vector<UsePath>{{"crate", "a", "X"}, {"crate", "b", "self"}, {"crate", "b", "Y"}}));
}

TEST(ResolveUsePath, RebasesAndTakesTheLongestModulePrefix) {
  graph::DependencyGraph modules;
  // The known modules, each without edges; a path resolves only to a name found here.
  for (const char* module : {"lib", "a", "a::b", "a::d", "b", "type"}) modules.try_emplace(module);
  struct Case {
    std::string module;
    UsePath path;
    std::optional<std::string> resolved;
  };
  // For `lib` with crate::a::c::X, `a::c` is not a module, so the longest known prefix `a` wins.
  // The raw prefix of `r#type` is dropped to match `type`. A std path, a bare `crate` and the
  // wrong-case `Crate` resolve to nothing.
  const std::vector<Case> cases = {
      {"lib", {"crate", "a", "b", "X"}, "a::b"},
      {"lib", {"crate", "a", "c", "X"}, "a"},
      {"lib", {"a", "X"}, "a"},  // a path without crate/self/super starts at the root too
      {"lib", {"self", "util", "f"}, "lib"},
      {"a::d", {"super", "b", "C"}, "a::b"},
      {"a::d", {"super", "super", "b"}, "a"},  // only the first `super` counts: `a::super::b` -> `a`
      {"a", {"super", "b", "Y"}, "b"},
      {"a::d", {"self", "X"}, "a::d"},
      {"lib", {"crate", "r#type", "X"}, "type"},
      {"lib", {"std", "fmt"}, std::nullopt},
      {"lib", {"crate"}, std::nullopt},
      {"lib", {"Crate", "a"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module + " " + ::testing::PrintToString(c.path));
    // Each case gets a fresh copy because resolve_use_path also records the resolved module as an
    // edge of c.module. The check below then expects exactly that one edge, or none at all.
    graph::DependencyGraph graph = modules;
    EXPECT_EQ(resolve_use_path(c.module, c.path, graph), c.resolved);
    const auto& edges = graph.at(c.module);
    if (c.resolved) {
      EXPECT_EQ(edges, std::vector<std::string>{*c.resolved});
    } else {
      EXPECT_TRUE(edges.empty());
    }
  }
}

TEST(ModuleTree, NodesBySegmentWithModulesInOrder) {
  graph::DependencyGraph graph;
  // Inserted out of order. Each tree node lists its modules sorted, and a module sits at the node
  // of its parent path, so `a` and `lib` are at the root and `a::b::c` is under a then b.
  for (const char* module : {"x::y", "lib", "a::b::c", "a", "a::b"}) graph.try_emplace(module);
  const ModuleTree root = build_module_tree(graph);
  EXPECT_EQ(root.modules, (std::vector<std::string>{"a", "lib"}));
  ASSERT_EQ(root.children.size(), 2u);
  const ModuleTree& a = root.children.at("a");
  EXPECT_EQ(a.modules, std::vector<std::string>{"a::b"});
  EXPECT_EQ(a.children.at("b").modules, std::vector<std::string>{"a::b::c"});
  EXPECT_TRUE(a.children.at("b").children.empty());
  EXPECT_EQ(root.children.at("x").modules, std::vector<std::string>{"x::y"});
  EXPECT_TRUE(build_module_tree({}).modules.empty());
}

TEST(LocatePackageDir, FirstMatchWithinSixLevels) {
  TempDir dir;
  // The manifests cover a match at the root, a nested match, a syntax error, a name inherited from
  // the workspace, depths six and seven, and packages reached through directory links.
  dir.write("Cargo.toml", "[package]\nname = \"root\"\n[workspace]\n");
  dir.write("crates/a/Cargo.toml", "[package]\nname = \"a\"\n");
  dir.write("crates/broken/Cargo.toml", "[package\nname = \"b\"");
  dir.write("crates/inherited/Cargo.toml", "[package]\nname.workspace = true\n");
  dir.write("1/2/3/4/5/6/Cargo.toml", "[package]\nname = \"six\"\n");
  dir.write("1/2/3/4/5/6/7/Cargo.toml", "[package]\nname = \"seven\"\n");
  std::filesystem::create_directory_symlink("crates/a", dir.path() / "link");
  dir.write("elsewhere/Cargo.toml", "[package]\nname = \"linked\"\n");
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "crates/linked");

  EXPECT_EQ(locate_package_dir(dir.path(), "root"), dir.path());
  EXPECT_EQ(locate_package_dir(dir.path(), "a"), dir.path() / "crates/a");
  EXPECT_EQ(locate_package_dir(dir.path(), "six"), dir.path() / "1/2/3/4/5/6");
  // Seven directories down is past the depth the search covers, so that manifest is never read.
  EXPECT_EQ(locate_package_dir(dir.path(), "seven"), std::nullopt);
  // Package names compare case-sensitively.
  EXPECT_EQ(locate_package_dir(dir.path(), "A"), std::nullopt);
  // The unparsable manifest is passed over rather than failing the search, and so is the one whose
  // name is inherited.
  EXPECT_EQ(locate_package_dir(dir.path(), "b"), std::nullopt);
  EXPECT_EQ(locate_package_dir(dir.path(), "linked"), dir.path() / "elsewhere");  // found, but not through the link
}

TEST(LinesOfCode, CountsEveryRsEntryOfThePackage) {
  // Lines count like a text reader: a final newline adds no line, an empty line before it does,
  // and CR LF is one break.
  EXPECT_EQ(count_lines(""), 0u);
  EXPECT_EQ(count_lines("x"), 1u);
  EXPECT_EQ(count_lines("x\n"), 1u);
  EXPECT_EQ(count_lines("x\n\n"), 2u);
  EXPECT_EQ(count_lines("a\r\nb"), 2u);

  TempDir dir;
  dir.write("src/lib.rs", "one\ntwo\nthree\n");
  dir.write("build.rs", "one\ntwo");
  dir.write("target/debug/build/out/gen.rs", "generated\n");
  dir.write(".hidden/x.rs", "\n");
  dir.write("README.RS", "not counted\n");
  dir.write("notes.txt", "not counted\n");
  // The 7 is three lines from src/lib.rs, two from build.rs, one from the file under target and
  // one from .hidden/x.rs. So build and hidden directories are walked, while README.RS shows that
  // the extension match is case-sensitive.
  EXPECT_EQ(count_lines_of_code(dir.path()).value(), 7u);

  dir.write("src/bad.rs", "ok\xFF\n");
  // One file that cannot be decoded fails the whole count with the reader's message.
  EXPECT_EQ(count_lines_of_code(dir.path()).error().message, "stream did not contain valid UTF-8");
  std::filesystem::remove(dir.path() / "src/bad.rs");
  // A directory whose name ends in .rs is read as a file, so its error is returned instead of
  // being skipped.
  dir.mkdir("src/dir.rs");
  EXPECT_EQ(count_lines_of_code(dir.path()).error().message, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace quillmark::scanner

namespace quillmark::scanner {
namespace {

// Only top-level use items add edges: the ones inside `mod tests` and `fn g` do not. src/a.rs and
// src/a/mod.rs both map to `a`, and their edges merge into b and type. Repeats such as crate::a::Y
// count once. From `a::d`, super::b falls back to `a` because `a::b` is no module here. c.rs,
// bad.rs and the x.rs directory are nodes without edges, while build.rs and tests/ lie outside
// src.
TEST(ExtractModuleGraph, TopLevelUsesOfEveryModule) {
  TempDir dir;
  dir.write("src/lib.rs",
            "#![allow(unused)]\n"
            "use crate::{a::X, b};\nuse crate::a::Y;\nuse self::util::f;\nuse std::fmt;\n"
            "mod tests { use crate::c::Z; }\nfn g() { use crate::c::Z; }\n");
  dir.write("src/a.rs", "pub use super::b::C as D;\n");
  dir.write("src/a/mod.rs", "use crate::c::*;\nuse crate::r#type::T;\n");
  dir.write("src/a/d.rs", "use super::b::C;\n");
  dir.write("src/b.rs", "");
  dir.write("src/c.rs", "fn broken( {\n");
  dir.write("src/type.rs", "use crate::a::d;\n");
  dir.write("src/bad.rs", "ok\xFF");
  dir.mkdir("src/x.rs");
  dir.write("src/x.rs/y.rs", "use crate::b;\n");
  dir.write("build.rs", "use crate::a;\n");
  dir.write("tests/t.rs", "use crate::a;\n");

  EXPECT_EQ(graph::to_json(extract_module_graph(dir.path())),
            R"({"a":["b","type"],"a::d":["a"],"b":[],"bad":[],"c":[],"lib":["a","b","lib"],"type":["a::d"],)"
            R"("x":[],"x.rs::y":["b"]})");
  // A package directory that does not exist gives an empty graph rather than an error.
  EXPECT_EQ(graph::to_json(extract_module_graph(dir.path() / "nothing")), "{}");
}

}  // namespace
}  // namespace quillmark::scanner

namespace quillmark::scanner {
namespace {

// The `loop` and `linked` directory links under src are not entered, so no module comes from them
// or from the files they lead to.
TEST(ExtractModuleGraph, LinksBelowSrcAreNotFollowed) {
  TempDir dir;
  dir.write("src/lib.rs", "use crate::a::X;\n");
  dir.write("src/a.rs", "\n");
  dir.write("elsewhere/b.rs", "\n");
  std::filesystem::create_directory_symlink("..", dir.path() / "src/loop");
  std::filesystem::create_directory_symlink("../elsewhere", dir.path() / "src/linked");
  std::filesystem::create_symlink("a.rs", dir.path() / "src/alias.rs");  // a link named .rs is still an entry
  EXPECT_EQ(graph::to_json(extract_module_graph(dir.path())), R"({"a":[],"alias":[],"lib":["a"]})");
  EXPECT_EQ(count_lines_of_code(dir.path()).value(), 4u);  // lib, a, alias (read through the link), elsewhere/b
}

}  // namespace
}  // namespace quillmark::scanner
