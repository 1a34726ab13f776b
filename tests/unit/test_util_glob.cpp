/*
 * Checks `glob_paths` and `is_glob_pattern`. A temporary tree is built once for the whole suite,
 * and table-driven cases compare the matches, as full path strings, against expected paths
 * relative to the base. Malformed patterns must fail with a message that names the fault and a
 * character position, before any directory is read. The GlobPaths tests share the static paths set
 * in `SetUpTestSuite` and only read the tree.
 */
#include "util/glob.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using quillmark::util::glob_paths;
using quillmark::util::is_glob_pattern;

namespace {

// Parents are created first so files can be placed in any order, and each file gets one byte of
// content.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// One tree for the whole suite. The base directory's own name holds glob
// metacharacters, and a sibling that such a name would match as a pattern
// holds a decoy, so a base read as a pattern shows up as wrong matches.
class GlobPaths : public ::testing::Test {
 protected:
  // `mkdtemp` fills in the six X's of the writable buffer in place and returns null on failure.
  // The assertion then stops the setup before any paths are built on a failed directory.
  static void SetUpTestSuite() {
    std::string temp = (fs::temp_directory_path() / "qm-glob-XXXXXX").string();
    ASSERT_NE(::mkdtemp(temp.data()), nullptr);
    s_root = temp;
    s_base = s_root / "ws[1]*";

    touch(s_root / "ws1x/crates/a/Cargo.toml");
    // Target of the `linked` symlink, and what the absolute-pattern test lists.
    touch(s_root / "outside/pkg/Cargo.toml");
    fs::create_directories(s_root / "outside/pkg/src");

    const fs::path& b = s_base;
    touch(b / "crates/a/Cargo.toml");
    fs::create_directories(b / "crates/a/src");
    fs::create_directories(b / "crates/b");
    fs::create_directories(b / "crates/.hidden");
    fs::create_directories(b / "crates/c1");
    fs::create_directories(b / "crates/c2");
    // "crates/?" and "crates/[!ab]" both expect this name, so `?` and a negated class must consume
    // one whole character, not one byte.
    fs::create_directories(b / "crates/\xC3\xA9");  // "é": one character, two bytes
    touch(b / "crates/README.md");
    touch(b / "crates/Upper");
    touch(b / "tools/deep/nested/Cargo.toml");
    fs::create_directories(b / "loop/inner");
    // The cases expect `**` under loop to yield only loop and loop/inner, so the walk must not
    // loop forever or list anything through this link.
    fs::create_directory_symlink("..", b / "loop/inner/back");  // back to loop
    // A link out of the base: matches keep the link's path (linked/src), not the resolved target.
    fs::create_directory_symlink(s_root / "outside/pkg", b / "linked");
    touch(b / "file.txt");
    // Names that are class syntax (`]`, `-`, `*`) test literal class members, and "b\xFF" holds a
    // byte that is not UTF-8, which `?` must still match.
    for (const char* name : {"]", "-", "*", "a", "b\xFF"}) touch(b / "chars" / name);
  }

  // The error_code overload keeps a failed cleanup from throwing out of teardown.
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(s_root, ignored);
  }

  // Shared by every test in the suite and defined out of class below, as static members need.
  static fs::path s_root;
  static fs::path s_base;
};

fs::path GlobPaths::s_root;
fs::path GlobPaths::s_base;

TEST_F(GlobPaths, MatchesAgainstTheTree) {
  struct Case {
    std::string_view pattern;
    std::set<std::string> expected;  // relative to the base; "" is the base itself
  };
  // Several rules follow from the table. `*` matches dot names. Matching is case-sensitive. A
  // trailing `/` keeps only directories, yet matches carry no trailing slash. A doubled `/`
  // collapses. A leading "./" is kept. `**` matches zero or more directories, the base itself
  // included. A file used as a directory matches nothing.
  const std::vector<Case> cases = {
      {"crates/*",
       {"crates/.hidden", "crates/README.md", "crates/Upper", "crates/a", "crates/b", "crates/c1", "crates/c2",
        "crates/\xC3\xA9"}},
      {"crates/*/", {"crates/.hidden", "crates/a", "crates/b", "crates/c1", "crates/c2", "crates/\xC3\xA9"}},
      {"crates/?", {"crates/a", "crates/b", "crates/\xC3\xA9"}},
      {"crates/c?", {"crates/c1", "crates/c2"}},
      {"crates/c[12]", {"crates/c1", "crates/c2"}},
      {"crates/c[!1]", {"crates/c2"}},
      {"crates/[a-b]", {"crates/a", "crates/b"}},
      {"crates/[!ab]", {"crates/\xC3\xA9"}},
      {"crates/.*", {"crates/.hidden"}},
      {"crates/*.md", {"crates/README.md"}},
      {"crates/*.MD", {}},
      {"crates/u*", {}},
      {"crates/U*", {"crates/Upper"}},
      {"crates/*e*", {"crates/.hidden", "crates/Upper"}},
      {"crates//c*", {"crates/c1", "crates/c2"}},
      {"./crates/a*", {"./crates/a"}},
      {"crates/*/../b",
       {"crates/.hidden/../b", "crates/a/../b", "crates/b/../b", "crates/c1/../b", "crates/c2/../b",
        "crates/\xC3\xA9/../b"}},
      {"*/*/Cargo.toml", {"crates/a/Cargo.toml"}},
      {"linked/*", {"linked/Cargo.toml", "linked/src"}},
      {"*.txt", {"file.txt"}},
      {"*.txt/", {}},
      {"file.txt/*", {}},
      {"file.txt/**", {}},
      {"crates/missing/*", {}},
      {"crates/a", {"crates/a"}},
      {"crates/missing", {}},
      {"crates/a/", {"crates/a"}},
      {"file.txt/", {}},
      {"linked/", {"linked"}},
      {"**/Cargo.toml", {"crates/a/Cargo.toml", "tools/deep/nested/Cargo.toml", "linked/Cargo.toml"}},
      {"**/src", {"crates/a/src", "linked/src"}},
      {"tools/**", {"tools", "tools/deep", "tools/deep/nested"}},
      {"tools/**/", {"tools", "tools/deep", "tools/deep/nested"}},
      {"tools/**/*", {"tools/deep", "tools/deep/nested", "tools/deep/nested/Cargo.toml"}},
      {"**/nested/**", {"tools/deep/nested"}},
      {"loop/**", {"loop", "loop/inner"}},
      {"**",
       {"", "chars", "crates", "crates/.hidden", "crates/a", "crates/a/src", "crates/b", "crates/c1", "crates/c2",
        "crates/\xC3\xA9", "tools", "tools/deep", "tools/deep/nested", "loop", "loop/inner", "linked", "linked/src"}},
      {"**/**/nested", {"tools/deep/nested"}},
      // Taken literally, eight `**` would walk the tree's directories to the eighth power.
      {"**/**/**/**/**/**/**/**/Cargo.toml",
       {"crates/a/Cargo.toml", "tools/deep/nested/Cargo.toml", "linked/Cargo.toml"}},
      {"chars/[]]", {"chars/]"}},
      {"chars/[a-]", {"chars/-", "chars/a"}},
      {"chars/[*]", {"chars/*"}},
      {"chars/[!a]", {"chars/]", "chars/-", "chars/*"}},
      {"chars/?", {"chars/]", "chars/-", "chars/*", "chars/a"}},
      {"chars/b?", {"chars/b\xFF"}},
      // A NUL ends a name for the system calls: "crates/a" must not answer for these.
      {std::string_view("crates/a\0", 9), {}},
      {std::string_view("crates/a\0/src", 13), {}},
      {std::string_view("crates/\0*", 9), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto matches = glob_paths(s_base, c.pattern);
    ASSERT_TRUE(matches.has_value()) << matches.error().message;
    std::set<std::string> expected;
    // The base is added unchanged because appending "" to a path adds a trailing separator, which
    // would not compare equal.
    for (const std::string& rel : c.expected) expected.insert(rel.empty() ? s_base.string() : (s_base / rel).string());
    // A multiset keeps duplicates, so a path yielded twice, as by several `**` expansions reaching
    // the same directory, fails against the duplicate-free expectation, while order is ignored.
    std::multiset<std::string> actual;
    for (const fs::path& match : *matches) actual.insert(match.string());
    EXPECT_EQ(actual, std::multiset<std::string>(expected.begin(), expected.end()));
  }
}

// An absolute pattern replaces the base entirely. Only outside/pkg is expected, since outside
// holds nothing else.
TEST_F(GlobPaths, AbsolutePatternIgnoresTheBase) {
  const auto matches = glob_paths(s_base, (s_root / "outside/*").string());
  ASSERT_TRUE(matches.has_value()) << matches.error().message;
  EXPECT_EQ(*matches, std::vector<fs::path>{s_root / "outside/pkg"});
}

// A base that does not exist yields success with no matches, not an error.
TEST_F(GlobPaths, MissingBaseMatchesNothing) {
  for (std::string_view pattern : {"*", "**", "a/**/b", "x"}) {
    SCOPED_TRACE(pattern);
    const auto matches = glob_paths(s_root / "absent", pattern);
    ASSERT_TRUE(matches.has_value()) << matches.error().message;
    EXPECT_TRUE(matches->empty());
  }
}

TEST(GlobPatternErrors, MalformedPatternsNameFaultAndPosition) {
  struct Case {
    std::string_view pattern, message;
  };
  const std::vector<Case> cases = {
      {"***", "Pattern syntax error near position 2: wildcards are either regular `*` or recursive `**`"},
      {"crates/****", "Pattern syntax error near position 9: wildcards are either regular `*` or recursive `**`"},
      {"a**", "Pattern syntax error near position 1: recursive wildcards must form a single path component"},
      {"**b", "Pattern syntax error near position 0: recursive wildcards must form a single path component"},
      {"crates/a**/x", "Pattern syntax error near position 8: recursive wildcards must form a single path component"},
      {"*/x**y", "Pattern syntax error near position 3: recursive wildcards must form a single path component"},
      {"[ab", "Pattern syntax error near position 0: unclosed character class `[`"},
      {"crates/[!]", "Pattern syntax error near position 7: unclosed character class `[`"},
      {"crates/x[]", "Pattern syntax error near position 8: unclosed character class `[`"},
      {"a[/]b", "Pattern syntax error near position 1: unclosed character class `[`"},
      // Positions count characters, not bytes.
      {"\xC3\xA9/[a", "Pattern syntax error near position 2: unclosed character class `[`"},
      {"[\xC3\xA9]/***", "Pattern syntax error near position 6: wildcards are either regular `*` or recursive `**`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Rejected before the file system is looked at, so the base need not exist.
    const auto matches = glob_paths("/nonexistent-base", c.pattern);
    ASSERT_FALSE(matches.has_value());
    EXPECT_EQ(matches.error().message, c.message);
  }
}

// A `*` inside brackets is a literal member, so runs of stars there raise no wildcard error.
TEST(GlobPatternErrors, StarsInsideAClassAreLiteral) {
  for (std::string_view pattern : {"[**]", "[***]", "a[*]*", "**/[!*]"}) {
    SCOPED_TRACE(pattern);
    EXPECT_TRUE(glob_paths("/nonexistent-base", pattern).has_value());
  }
}

// Brackets alone do not make an entry a pattern: "crates/[ab]" is treated as a plain name.
TEST(IsGlobPattern, OnlyStarAndQuestionMarkMakeAPattern) {
  struct Case {
    std::string_view entry;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"crates/*", true},  {"crates/a?", true}, {"**", true},        {"crates/[ab]", false},
      {"crates/a", false}, {"", false},         {"./crates", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(is_glob_pattern(c.entry), c.expected);
  }
}

}  // namespace
