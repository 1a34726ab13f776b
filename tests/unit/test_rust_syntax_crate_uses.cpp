#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rust_syntax/rust_syntax.hpp"

namespace quillmark::rust_syntax {

void PrintTo(const SourcePosition& position, std::ostream* out) { *out << position.line << ":" << position.column; }

namespace {

// The positions of the uses of one name.
Result<std::vector<SourcePosition>> uses_of(std::string_view source, std::string_view name) {
  const std::string names[] = {std::string(name)};
  const auto found = find_crate_uses(source, names);
  if (!found) return std::unexpected(found.error());
  std::vector<SourcePosition> positions;
  for (const CrateUse& use : found->uses) positions.push_back(use.position);
  return positions;
}

// `marked` is a one-line source in which a backtick (never valid Rust) stands
// before every expected use of the crate; returns the source without them and
// the expected positions, all on line 1 and, the sources being ASCII, at the
// byte index plus one.
std::pair<std::string, std::vector<SourcePosition>> unmark(std::string_view marked) {
  std::string source;
  std::vector<SourcePosition> expected;
  for (const char c : marked) {
    if (c == '`')
      expected.push_back({1, source.size() + 1});
    else
      source += c;
  }
  return {source, expected};
}

TEST(FindCrateUses, UsesOfTheCrateAndNothingElse) {
  const std::vector<std::string_view> cases = {
      // use items, at the root of the tree
      "use `serde::Serialize;",
      "use `serde; use `serde as s; pub(crate) use `serde::*;",
      "use ::`serde::de; use ::{`serde::A};",
      "use {`serde::A, other::B, `serde::{self}};",
      "use {{`serde::A}, x::{serde::B}};",
      // at any nesting depth
      "fn f() { use `serde::de::Error; }",
      "mod m { fn g() { let x = { use `serde::X; 1 }; } }",
      "macro_rules! m { () => { use `serde::X; } }",
      // not the first segment of a root path
      "use a::{serde, serde::X}; use self::serde::X; use crate::serde; use super::serde::Y;",
      "use a::{b::{serde}}; use a as serde;",
      // extern crate
      "extern crate `serde; extern crate `serde as s; extern crate other as serde;",
      // paths in code
      "fn f() -> `serde::Result<()> { let x = ::`serde::de::f(); `serde::g::<T>(); }",
      "#[derive(`serde::Serialize)] struct S(`serde::Value, Vec<::`serde::X>);",
      "impl ::`serde::Serialize for X { fn f(x: &dyn ::`serde::S, y: &mut ::`serde::Z) { x as ::`serde::T } }",
      "macro_rules! m { () => { `serde::x() } }",
      // later segments, fields, methods, bindings
      "fn f() { a::serde::b(); <T as X>::serde::c(); Vec::<u8>::serde::d(); Self::serde::e(); }",
      "fn f() { x.serde; x.serde(); x.serde::<u8>(); let serde = 1; serde + 1; S { serde: 1 }; }",
      // strings, comments, lifetimes, metavariables
      "const S: &str = \"serde::x\"; // serde::x\n",
      "/* serde::y */ /// serde::z\n",
      "fn f<'serde>(x: &'serde u8) {} macro_rules! m { ($serde:ident) => { $serde::x(); use $serde::y; } }",
      // `use` that starts no item
      "fn f() -> impl Sized + use<'a> {} fn g() { let c = use || 1; }",
      // similar names
      "use serde_json::Value; serde_json::to_string(); use serdes::X;",
      // raw identifiers
      "use `r#serde::X; `r#serde::f(); extern crate `r#serde;",
  };
  for (const std::string_view marked : cases) {
    SCOPED_TRACE(std::string(marked));
    const auto [source, expected] = unmark(marked);
    const auto uses = uses_of(source, "serde");
    ASSERT_TRUE(uses.has_value()) << uses.error().message;
    EXPECT_EQ(*uses, expected);
    // The name is matched with or without `r#`.
    EXPECT_EQ(uses_of(source, "r#serde").value(), expected);
  }
}

TEST(FindCrateUses, RawIdentifiersNameKeywordCrates) {
  const auto uses = uses_of("use r#async::X; r#async::f(); async fn g() {}", "async");
  EXPECT_EQ(uses.value(), (std::vector<SourcePosition>{{1, 5}, {1, 17}}));
}

TEST(FindCrateUses, LinesAndColumnsInScalarValues) {
  struct Case {
    std::string_view source;
    std::vector<SourcePosition> expected;
  };
  const std::vector<Case> cases = {
      {"fn a() {}\nuse serde::X;\n  serde::f();", {{2, 5}, {3, 3}}},
      // CR LF ends a line like LF; a CR is no column of the next line.
      {"fn a() {}\r\nuse serde::X;\r\n  serde::f();\r\n", {{2, 5}, {3, 3}}},
      // Two-byte É and ü before the name: one column each.
      {"const \xC3\x89: &str = \"\xC3\xBC\"; serde::f();", {{1, 22}}},
      // A four-byte emoji in a comment: one column.
      {"fn f() {\n    /* \xF0\x9F\xA6\x80 */ serde::f();\n}", {{2, 13}}},
      // A byte order mark is no column.
      {"\xEF\xBB\xBFuse serde;", {{1, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.source)));
    EXPECT_EQ(uses_of(c.source, "serde").value(), c.expected);
  }
}

TEST(FindCrateUses, FailsWhenTheFileCannotBeTokenised) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"use serde;\nlet s = \"open", "unterminated double quote string at line 2 column 9"},
      {"use serde; /* open", "unterminated block comment at line 1 column 12"},
      {"use serde; \xFF", "invalid UTF-8 at line 1 column 12"},
  };
  for (const auto& [source, message] : cases) {
    SCOPED_TRACE(std::string(source));
    const auto uses = uses_of(source, "serde");
    ASSERT_FALSE(uses.has_value());
    EXPECT_EQ(uses.error().message, message);
  }
}

}  // namespace
}  // namespace quillmark::rust_syntax

namespace quillmark::rust_syntax {
namespace {

TEST(FindCrateUses, EveryNameInOnePass) {
  const std::vector<std::string> names = {"alpha", "r#beta", "gamma"};
  const auto found =
      find_crate_uses("use alpha::A;\nfn f() { beta::g(); gamma::h(); alpha::i(); }\nuse r#beta;", names);
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->uses, (std::vector<CrateUse>{{0, {1, 5}}, {1, {2, 10}}, {2, {2, 21}}, {0, {2, 33}}, {1, {3, 5}}}));
}

TEST(FindCrateUses, MacrosFromElsewhere) {
  struct Case {
    std::string_view source;
    std::vector<std::string> invoked;
    std::vector<std::string> defined;
  };
  const std::vector<Case> cases = {
      {"#[derive(Debug, Clone, CacheKey, serde::Serialize)] struct S;", {"CacheKey", "serde"}, {}},
      {"#[cfg_attr(test, derive(PartialEq, Arbitrary))] struct S;", {"Arbitrary"}, {}},
      {"#[tokio::main] async fn main() {} #[inline] #[test] fn t() {}", {"tokio"}, {}},
      {"#![allow(dead_code)] #[rstest] fn t() {} #[clippy::msrv = \"1\"] fn u() {}", {"rstest"}, {}},
      {"fn f() { println!(\"\"); let v = vec![]; json!({}); x::y::z!(); }", {"json", "z"}, {}},
      {"macro_rules! mine { ($x:ident) => { $x!() } } fn f() { mine!(a); }", {"mine"}, {"mine"}},
      // Not macro calls: `!=`, a negation after a keyword, a metavariable.
      {"fn f() -> bool { if !a { return !(b != c); } true }", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source));
    const auto found = find_crate_uses(c.source, std::vector<std::string>{});
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(found->invoked_macros, c.invoked);
    EXPECT_EQ(found->defined_macros, c.defined);
  }
}

TEST(FindCrateUses, LongFilesNeedNoTokenList) {
  // A use after many tokens is still found, and an error at the very end still fails.
  std::string source = "fn f() {";
  for (int i = 0; i < 200000; ++i) source += " x(1);";
  source += " serde::g(); }";
  const auto found = uses_of(source, "serde");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), 1u);
  EXPECT_FALSE(uses_of(source + " \"open", "serde").has_value());
}

}  // namespace
}  // namespace quillmark::rust_syntax
