/*
 * Tests the Rust source parser through parse_file. Each case reduces a source string to a one-line
 * summary of its top-level items, or to the error message, and compares it with the expected text.
 * Use declarations are flattened to their leaves, and every path node is checked to have exactly
 * one child, so the tree shape is verified alongside the text. Further tests cover the lexing of
 * literals and tokens, the wording and position of the first error, column counting in characters,
 * nesting depth, truncated input and random garbage.
 */
#include "rust_syntax/rust_syntax.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "use_tree_leaves.hpp"

namespace quillmark::rust_syntax {
namespace {

// Every `path` node leads on to exactly one child; several children form a group.
void expect_paths_lead_on_once(const UseTree& tree) {
  // In `a::{b, c}` the segment `a` has one child, the group holding b and c. Any other count fails
  // here and names the segment's identifier.
  if (tree.kind == UseTree::Kind::path) {
    EXPECT_EQ(tree.children.size(), 1u) << tree.identifier;
  }
  // Recursion checks every level, including groups and their members.
  for (const UseTree& child : tree.children) expect_paths_lead_on_once(child);
}

// The items of `source` in one line: "-" for an item other than `use`, the
// leaves of a use tree joined by ", ", items separated by " / "; or the error.
std::string summary(std::string_view source) {
  // An error ends the summary at once, so a failing case shows only the message, which already
  // carries its line and column, and no item text.
  const auto items = parse_file(source);
  if (!items) return "error: " + items.error().message;
  std::string out;
  for (const Item& item : *items) {
    // The separator goes before every item except the first, so an empty file gives an empty
    // string.
    if (!out.empty()) out += " / ";
    // Other items keep only their place in the order, because nothing inside them is inspected.
    // For that reason a `use` nested in a module or function body never appears.
    if (item.kind == ItemKind::other) {
      out += "-";
      continue;
    }
    // The shape is checked before flattening, so a bad tree fails as its own expectation under the
    // same SCOPED_TRACE as any summary mismatch.
    expect_paths_lead_on_once(item.use_tree);
    // Leaves are spelled as full paths from the root. For example, `use a::{b::{c, d::*}}` gives
    // a::b::c and a::b::d::*.
    const std::vector<std::string> parts = test_support::use_tree_leaves(item.use_tree);
    // Leaves of one use are joined with a comma and a space. In `use a :: { b , c } ;` the parts
    // a::b and a::c give "a::b, a::c".
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  }
  return out;
}

// One table row: the Rust source and the exact summary expected from it.
struct Case {
  std::string_view source;
  std::string_view expected;
};

// EXPECT_EQ does not stop the test, so one run reports every failing row instead of only the
// first.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The trace prints the source with any expectation that fails inside, including those raised
    // by expect_paths_lead_on_once.
    SCOPED_TRACE(c.source);
    EXPECT_EQ(summary(c.source), c.expected);
  }
}

// A leading `::`, trailing commas, whitespace and comments vanish from the flattened text. An
// empty group stays as `{}`, and self, renames, globs and raw identifiers keep their spelling.
// Words such as dyn, async, try, gen, union and macro_rules are accepted as plain path segments,
// and non-ASCII identifiers pass through unchanged.
TEST(RustSyntaxUseTrees, FlattenToTheirLeaves) {
  check({
      {"use a;", "a"},
      {"use a::b::c;", "a::b::c"},
      {"use ::std::fmt;", "std::fmt"},
      {"use a::{self, b as _};", "a::self, a::b as _"},
      {"use a::b as c;", "a::b as c"},
      {"use a::*;", "a::*"},
      {"use *;", "*"},
      {"use ::*;", "*"},
      {"use {a, b};", "a, b"},
      {"use ::{a, b::c};", "a, b::c"},
      {"use {};", "{}"},
      {"use a::{};", "a::{}"},
      {"use a::{b,};", "a::b"},
      {"use a::{b::{c, d::*}, e::{self as f}};", "a::b::c, a::b::d::*, a::e::self as f"},
      {"use a::{::b};", "a::b"},
      {"use crate::a::B;", "crate::a::B"},
      {"use super::super::x;", "super::super::x"},
      {"use self::x as y;", "self::x as y"},
      {"use self as x;", "self as x"},
      {"use crate;", "crate"},
      {"use Self::X;", "Self::X"},
      {"use a::self;", "a::self"},
      {"use r#type::X;", "r#type::X"},
      {"use a::r#fn as r#struct;", "a::r#fn as r#struct"},
      {"use crate::r#mod::{r#self_ as _};", "crate::r#mod::r#self_ as _"},
      {"use dyn::X;", "dyn::X"},
      {"use async::X;", "async::X"},
      {"use try::X;", "try::X"},
      {"use gen::X;", "gen::X"},
      {"use union::X;", "union::X"},
      {"use auto::default::raw::safe;", "auto::default::raw::safe"},
      {"use macro_rules::x;", "macro_rules::x"},
      {"use straße::größe;", "straße::größe"},
      {"use a :: { b , c } ;", "a::b, a::c"},
      {"use a/* c */::/* d */b;", "a::b"},
  });
}

TEST(RustSyntaxUseTrees, KeepTheTreeShape) {
  // One use with a leading `::`, then self, a rename, a glob and an empty group, exercises each
  // node kind in a single tree.
  const auto items = parse_file("use ::a::{self, b as _, *, {}};");
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 1u);
  const Item& item = items->front();
  ASSERT_EQ(item.kind, ItemKind::use);
  const UseTree& root = item.use_tree;
  // The leading `::` leaves no node of its own, so the root is the path segment `a`.
  EXPECT_EQ(root.kind, UseTree::Kind::path);
  EXPECT_EQ(root.identifier, "a");
  ASSERT_EQ(root.children.size(), 1u);
  const UseTree& group = root.children[0];
  EXPECT_EQ(group.kind, UseTree::Kind::group);
  // The group keeps all four members in source order, even though its last member is itself a
  // group.
  ASSERT_EQ(group.children.size(), 4u);
  EXPECT_EQ(group.children[0].kind, UseTree::Kind::name);
  EXPECT_EQ(group.children[0].identifier, "self");
  EXPECT_EQ(group.children[1].kind, UseTree::Kind::rename);
  EXPECT_EQ(group.children[1].identifier, "b");
  EXPECT_EQ(group.children[1].alias, "_");
  EXPECT_EQ(group.children[2].kind, UseTree::Kind::glob);
  // A glob is a leaf with no children. The empty group below is also childless, but its kind is
  // group, not glob.
  EXPECT_TRUE(group.children[2].children.empty());
  EXPECT_EQ(group.children[3].kind, UseTree::Kind::group);
  EXPECT_TRUE(group.children[3].children.empty());
}

// Only top-level items are listed. Visibility, attributes and doc comments are taken into the item
// that follows them. Bodies of modules, functions, impls and macros are skipped as a whole, so
// `use` inside them never shows. Generic bounds, where clauses and const blocks containing `->` or
// braces must not end an item early.
TEST(RustSyntaxItems, AreListedInSourceOrderWithTheirKind) {
  check({
      {"", ""},
      {"use a; fn f() {} use b;", "a / - / b"},
      {"pub use a;", "a"},
      {"pub(crate) use a;", "a"},
      {"pub (crate) use a;", "a"},
      {"pub(super) use a; pub(self) use b; pub(in crate::x) use c;", "a / b / c"},
      {"#[cfg(test)] use a;", "a"},
      {"#[cfg(test)]\n#[allow(unused)]\n/// doc\npub use a::b;", "a::b"},
      {"mod m;", "-"},
      {"mod m { use inner; fn f() {} }\nuse outer;", "- / outer"},
      {"mod a { mod b { mod c { use x; } } } use y;", "- / y"},
      {"mod m { #![allow(x)] //! doc\n use a; }", "-"},
      {"unsafe mod m {}", "-"},
      {"fn f() { use inside; }", "-"},
      {"fn f();", "-"},
      {"pub const unsafe extern \"C\" fn f() {}", "-"},
      {"async fn f() {} async unsafe fn g() {} gen fn h() {}", "- / - / -"},
      {"safe fn f(); safe static X: u8;", "- / -"},
      {"extern fn f() {}", "-"},
      {"unsafe extern \"C\" fn f() {}", "-"},
      {"fn f<T: Fn() -> U, const N: usize = { 3 }>(x: [u8; N]) -> impl Fn() -> T where T: Clone {}", "-"},
      {"fn f() -> Foo<{ N + 1 }> {}", "-"},
      {"fn f() -> ! { loop {} }", "-"},
      {"fn f() -> m!{u8} { 0 }", "-"},
      {"fn f<'a>() -> impl Sized + use<'a> {}", "-"},
      {"struct S;", "-"},
      {"struct S(u8, pub String);", "-"},
      {"struct S<T>(T) where T: Copy;", "-"},
      {"struct S<T> where T: Copy (T);", "-"},
      {"struct S<T> where T: Copy;", "-"},
      {"struct S<T: Fn() -> u8> where T: Copy { t: T }", "-"},
      {"struct S { a: u8 }", "-"},
      {"enum E<T> where T: X { A, B(T), C { x: u8 } = 3 }", "-"},
      {"union U { a: u8, b: u16 }", "-"},
      {"union!{} union::m!();", "- / -"},
      {"type A = B;", "-"},
      {"type A;", "-"},
      {"type A<T>: B = C<T> where T: D;", "-"},
      {"const X: u8 = 1;", "-"},
      {"const X: u8;", "-"},
      {"const _: () = { let x = 1; };", "-"},
      {"const { assert!(true) }", "-"},
      {"const async: u8 = 1;", "-"},
      {"static mut X: u8 = 1;", "-"},
      {"static X: &str = \"{\";", "-"},
      {"unsafe static X: u8 = 1;", "-"},
      {"trait T {}", "-"},
      {"unsafe trait T {} auto trait A {} unsafe auto trait B {} const trait C {}", "- / - / - / -"},
      {"trait A = B + C;", "-"},
      {"trait A<T>: B<T> where T: C { fn f(); }", "-"},
      {"impl X {}", "-"},
      {"impl<T> X for Y<T> where T: Z { default fn f() {} }", "-"},
      {"unsafe impl Send for X {}", "-"},
      {"impl !Send for X {}", "-"},
      {"impl<T> !Sync for X<T> {}", "-"},
      {"impl const T for X {} const impl T for Y {}", "- / -"},
      {"impl Trait for ! {}", "-"},
      {"impl<const N: usize> X for [u8; N] where [(); N >> 1]: {}", "-"},
      {"default fn f() {}", "-"},
      {"extern crate a;", "-"},
      {"extern crate a as b; extern crate self as c; extern crate d as _;", "- / - / -"},
      {"extern \"C\" { fn f(); }", "-"},
      {"extern { static X: u8; }", "-"},
      {"unsafe extern \"C\" { safe fn f(); }", "-"},
      {"extern r\"C\" {}", "-"},
      {"macro_rules! m { ($x:tt) => { $x }; }", "-"},
      {"macro_rules! m ( () => {} );", "-"},
      {"macro_rules! m [ () => {} ];", "-"},
      {"macro_rules!{}", "-"},
      {"m!{} m!(); m![]; a::b::m!(x); ::c::m!{} self::m!(); r#use!();", "- / - / - / - / - / - / -"},
      {"macro m($x:expr) { $x }", "-"},
      {"macro m { () => {} }", "-"},
      {"reuse a::b;", "-"},
      {"reuse a::{b, c} { self.0 }", "-"},
  });
}

// Every case wraps its tokens in an item, mostly a macro call, so a token the lexer rejects would
// show as an error rather than as "-". Cases ending in `use a;` confirm that lexing resumes
// correctly after the leading comment, shebang, byte order mark or frontmatter.
TEST(RustSyntaxLexer, AcceptsEveryLiteralAndTokenForm) {
  // A leading `#!` is an inner attribute when `[` follows, even after comments or a newline;
  // otherwise it is a shebang line. Frontmatter fenced by three or more dashes, with an optional
  // info string, is skipped. A no-break space is rejected, while the other Unicode whitespace in
  // the list passes.
  check({
      {"fn f() { 'a: loop { break 'a; } }", "-"},
      {"fn f<'a>(x: &'a str) -> &'static str { 'r#a: loop {} }", "-"},
      {"m!('a' '\\'' '\\\\' '\\n' '\\u{1F600}' '😀' 'é' '\\x7F' b'x' b'\\xFF' b'\\'');", "-"},
      {"m!(1u8 0x_FF 0o17i8 0b1010 1e10f64 1E-3 2.5e+7 1. 1.0 1_000 0u32 1..2 1..=2 x.0.1 1.0.max() 1.e3);", "-"},
      {"m!(0b1.a 1.foo() 1._x 0_u8);", "-"},
      {"m!(\"a\\\"b\" \"\\x7F\" \"\\u{10FFFF}\" \"\\u{1_F}\" \"line\\\n   continued\" \"tab\there\");", "-"},
      {"m!(r\"a\\b\" r#\"a\"b\"# r##\"a\"#b\"## r#\"a\"## b\"\\xFF\" br\"\\x\" br#\"a\"# c\"\\xFF é\" cr#\"x\"#);",
       "-"},
      {"m!(\"suffix\"x 'c'y);", "-"},
      {"m!($x @ ~ ? # $ ; .. ... ..= :: -> => <- & && | || ^ % == != <= >= << >>= );", "-"},
      {"m!(a'b foo\"x\" k#x 'a# #\"x\"#);", "-"},
      {"m!(😀 a😀 x\u200dy);", "-"},
      {"fn f() { /* a /* nested */ comment */ }", "-"},
      {"/**/ /***/ /*** x */ //// x\nfn f() {}", "-"},
      {"fn f() { // comment with \\ € \" '\n}", "-"},
      {"use a; // trailing comment without newline", "a"},
      {"/// doc\n/** doc */\nfn f() {}", "-"},
      {"//! inner doc\n/*! inner doc */\n#![allow(x)]\nuse a;", "a"},
      {"fn f() {}\r\nuse a;\r\n", "- / a"},
      {"fn f() { \"a\r\nb\" }", "-"},
      {"\xEF\xBB\xBFuse a;", "a"},
      {"#!/usr/bin/env run-cargo-script\nuse a;", "a"},
      {"#!\nuse a;", "a"},
      {"#![allow(x)]\nuse a;", "a"},
      {"#! /* c */ [allow(x)]\nuse a;", "a"},
      {"#!\n[allow(x)]\nuse a;", "a"},
      {"---\n[package]\nedition = \"2024\"\n---\nuse a;", "a"},
      {"#!/usr/bin/env cargo\n---cargo\n[dependencies]\n--\n---\nuse a;", "a"},
      {"\n\n----  cargo.toml \nx\n---\n----\nuse a;", "a"},
      {"---\r\nx\r\n---\r\nuse a;", "a"},
      {"---\n---", ""},
      {"use\u00a0a;", "error: unknown start of token U+00A0 at line 1 column 4"},
      {"fn f() {}\u2028\u2029\u200e\u200f\u0085\v\f", "-"},
      {"fn straße() {} struct Größe; fn 変数() {}", "- / - / -"},
  });
}

// Each message names only the first fault, with a 1-based line and a column counted in characters.
// Unclosed delimiters point at their opener, and escapes point at their backslash. For example,
// `m!("\q");` reports column 5: `m!(` takes columns 1 to 3 and the quote takes column 4.
TEST(RustSyntaxFailures, NameTheFirstFaultAndItsPosition) {
  // Parser errors quote the token found, or end of file, and point at it. For `fn f()` the end of
  // file is column 7, one past the last character. An invalid digit points at the digit itself: in
  // `m!(0b102);` the 2 is column 8.
  check({
      // Delimiters.
      {"fn f() {", "error: unclosed delimiter `{` at line 1 column 8"},
      {"fn f() { (] }", "error: mismatched closing delimiter `]` at line 1 column 11"},
      {"}", "error: unexpected closing delimiter `}` at line 1 column 1"},
      {"use a;\n)", "error: unexpected closing delimiter `)` at line 2 column 1"},
      {"mod m {\nuse a;", "error: unclosed delimiter `{` at line 1 column 7"},
      {"mod m { } }", "error: unexpected closing delimiter `}` at line 1 column 11"},
      // Comments and literals.
      {"fn f() {} /* a /* b */", "error: unterminated block comment at line 1 column 11"},
      {"fn f() { \"abc }", "error: unterminated double quote string at line 1 column 10"},
      {"fn f() { r#\"abc\" }", "error: unterminated raw string at line 1 column 10"},
      {"m!(r##\"a\"#);", "error: unterminated raw string at line 1 column 4"},
      {"m!(r#);", "error: invalid raw string delimiter at line 1 column 4"},
      {"m!(br#x\"\"#);", "error: invalid raw string delimiter at line 1 column 4"},
      {"m!(' );", "error: unterminated character literal at line 1 column 4"},
      {"m!(b'a);", "error: unterminated byte constant at line 1 column 4"},
      {"m!('ab');", "error: character literal may only contain one codepoint at line 1 column 4"},
      {"m!('');", "error: empty character literal at line 1 column 4"},
      {"m!('\t');", "error: character constant must be escaped at line 1 column 4"},
      {"m!('\\x80');", "error: out of range hex escape at line 1 column 5"},
      {"m!(\"\\q\");", "error: unknown character escape at line 1 column 5"},
      {"m!(\"\\x8\");", "error: invalid hex escape at line 1 column 5"},
      {"m!(\"\\u{D800}\");", "error: invalid unicode escape at line 1 column 5"},
      {"m!(\"\\u{110000}\");", "error: invalid unicode escape at line 1 column 5"},
      {"m!(\"\\u{_1}\");", "error: invalid unicode escape at line 1 column 5"},
      {"m!(\"\\u{1234567}\");", "error: invalid unicode escape at line 1 column 5"},
      {"m!(b\"\\u{41}\");", "error: invalid unicode escape at line 1 column 6"},
      {"m!(b\"é\");", "error: non-ASCII character in byte string literal at line 1 column 6"},
      {"m!(br\"é\");", "error: non-ASCII character in raw byte string literal at line 1 column 7"},
      {"m!(b'é');", "error: non-ASCII character in byte literal at line 1 column 6"},
      {"m!(\"a\rb\");", "error: bare CR not allowed in string at line 1 column 6"},
      {"m!(r\"a\rb\");", "error: bare CR not allowed in raw string at line 1 column 7"},
      {"/// a\rb\nfn f() {}", "error: bare CR not allowed in doc comment at line 1 column 6"},
      {"m!(r#self);", "error: `self` cannot be a raw identifier at line 1 column 4"},
      {"m!(r#_);", "error: `_` cannot be a raw identifier at line 1 column 4"},
      {"m!('1a);", "error: lifetimes cannot start with a number at line 1 column 4"},
      // Numbers.
      {"m!(0x);", "error: no valid digits found for number at line 1 column 4"},
      {"m!(0b_);", "error: no valid digits found for number at line 1 column 4"},
      {"m!(0b102);", "error: invalid digit for a base 2 literal at line 1 column 8"},
      {"m!(0o8);", "error: invalid digit for a base 8 literal at line 1 column 6"},
      {"m!(1e);", "error: expected at least one digit in exponent at line 1 column 4"},
      {"m!(1.0e+);", "error: expected at least one digit in exponent at line 1 column 4"},
      {"m!(0b1.0);", "error: binary float literal is not supported at line 1 column 4"},
      {"m!(0x1.);", "error: hexadecimal float literal is not supported at line 1 column 4"},
      {"m!(0o7e1);", "error: octal float literal is not supported at line 1 column 4"},
      // Characters that are no Rust token.
      {"m!(\\);", "error: unknown start of token U+005C at line 1 column 4"},
      {"m!(`x`);", "error: unknown start of token U+0060 at line 1 column 4"},
      {"fn f() {}\n  € ", "error: unknown start of token U+20AC at line 2 column 3"},
      {std::string_view("use a;\0", 7), "error: unknown start of token U+0000 at line 1 column 7"},
      {"use a;\xEF\xBB\xBF", "error: unknown start of token U+FEFF at line 1 column 7"},
      // A byte order mark is no column, for errors as for uses.
      {"\xEF\xBB\xBFuse a;\\", "error: unknown start of token U+005C at line 1 column 7"},
      {"\xEF\xBB\xBFlet x = 1;", "error: expected item, found `let` at line 1 column 1"},
      {"\xEF\xBB\xBF"
       "fn f() {}\n\\",
       "error: unknown start of token U+005C at line 2 column 1"},
      {"use a;\xFF", "error: invalid UTF-8 at line 1 column 7"},
      {"fn é\xC3() {}", "error: invalid UTF-8 at line 1 column 5"},
      // Frontmatter.
      {"---\nx\n", "error: unterminated frontmatter at line 1 column 1"},
      {"--- a b\nx\n---\n", "error: invalid frontmatter opening at line 1 column 1"},
      {"---\nx\n----\n", "error: invalid frontmatter closing fence at line 3 column 1"},
      {"---\nx\n--- y\n", "error: invalid frontmatter closing fence at line 3 column 1"},
      {"  ---\n---\n", "error: expected item, found `-` at line 1 column 3"},
      {"// c\n---\n---\n", "error: expected item, found `-` at line 2 column 1"},
      // Things at item level that are no items.
      {"let x = 1;", "error: expected item, found `let` at line 1 column 1"},
      {"x = 1;", "error: expected `!`, found `=` at line 1 column 3"},
      {"foo();", "error: expected `!`, found `(` at line 1 column 4"},
      {";", "error: expected item, found `;` at line 1 column 1"},
      {"struct S {};", "error: expected item, found `;` at line 1 column 12"},
      {"m!{};", "error: expected item, found `;` at line 1 column 5"},
      {"m!()", "error: expected `;`, found end of file at line 1 column 5"},
      {"1 + 1", "error: expected item, found `1` at line 1 column 1"},
      {"\"text\"", "error: expected item, found `\"text\"` at line 1 column 1"},
      {"unsafe { }", "error: expected item, found `unsafe` at line 1 column 1"},
      {"crate fn f() {}", "error: expected `!`, found `fn` at line 1 column 7"},
      {"pub m!();", "error: expected item after visibility, found `m` at line 1 column 5"},
      {"pub macro_rules! m {}", "error: expected item after visibility, found `macro_rules` at line 1 column 5"},
      {"pub(foo) use a;", "error: expected item, found `(` at line 1 column 4"},
      {"#[a]", "error: expected item after attributes at line 1 column 5"},
      {"/// doc", "error: expected item after attributes at line 1 column 8"},
      {"mod m { #[a] }", "error: expected item after attributes at line 1 column 14"},
      {"#a fn f() {}", "error: expected `[`, found `a` at line 1 column 2"},
      {"fn f() {} #![a]", "error: an inner attribute is not permitted in this context at line 1 column 11"},
      {"use a;\n//! doc", "error: an inner attribute is not permitted in this context at line 2 column 1"},
      {"/// x\n//! y\nfn f() {}",
       "error: an inner attribute is not permitted following an outer attribute at line 2 column 1"},
      {"fn f -> u8 {}", "error: expected `(`, found `->` at line 1 column 6"},
      {"fn f<T>;", "error: expected `(`, found `;` at line 1 column 8"},
      {"fn f()", "error: expected `{` or `;`, found end of file at line 1 column 7"},
      {"fn type() {}", "error: expected identifier, found `type` at line 1 column 4"},
      {"struct S", "error: expected `where`, `{`, `(` or `;`, found end of file at line 1 column 9"},
      {"struct S(u8)", "error: expected `;`, found end of file at line 1 column 13"},
      {"enum E;", "error: expected `{` in enum at line 1 column 1"},
      {"union U;", "error: expected `{` in union at line 1 column 1"},
      {"trait A;", "error: expected `{` or `=` in trait at line 1 column 1"},
      {"impl X for Y;", "error: expected `{` after impl header at line 1 column 1"},
      {"const X: u8 = 1", "error: expected `;`, found end of file at line 1 column 16"},
      {"const mut X: u8 = 1;", "error: expected identifier or `_`, found `mut` at line 1 column 7"},
      {"mod m", "error: expected `;` or `{`, found end of file at line 1 column 6"},
      {"extern crate a", "error: expected `;`, found end of file at line 1 column 15"},
      {"extern \"C\" fn", "error: expected identifier, found end of file at line 1 column 14"},
      {"extern \"C\";", "error: expected `{`, found `;` at line 1 column 11"},
      {"safe extern {}", "error: expected `!`, found `extern` at line 1 column 6"},
      {"macro m() ;", "error: expected `{`, found `;` at line 1 column 11"},
      {"macro_rules! m ();", "-"},
      {"macro_rules! m () fn f() {}", "error: expected `;`, found `fn` at line 1 column 19"},
      // Use declarations.
      {"use a", "error: expected `;`, found end of file at line 1 column 6"},
      {"use a, b;", "error: expected `;`, found `,` at line 1 column 6"},
      {"use ;", "error: expected identifier, `*` or `{`, found `;` at line 1 column 5"},
      {"use type::X;", "error: expected identifier, `*` or `{`, found `type` at line 1 column 5"},
      {"use a::fn;", "error: expected identifier, found `fn` at line 1 column 8"},
      {"use a as self;", "error: expected identifier or `_`, found `self` at line 1 column 10"},
      {"use _;", "error: expected identifier, `*` or `{`, found `_` at line 1 column 5"},
      {"use a::<b>;", "error: expected identifier, found `<` at line 1 column 8"},
      {"use a::{,};", "error: expected identifier, `*` or `{`, found `,` at line 1 column 9"},
      {"use a::{b c};", "error: expected `,` or `}`, found `c` at line 1 column 11"},
      {"use a::{b};;", "error: expected item, found `;` at line 1 column 12"},
      {"use a::{b}::c;", "error: expected `;`, found `::` at line 1 column 11"},
      {"use a::* as b;", "error: expected `;`, found `as` at line 1 column 10"},
      {"use $crate::a;", "error: expected identifier, `*` or `{`, found `$` at line 1 column 5"},
      {"default use a;", "error: expected item, found `default` at line 1 column 1"},
  });
}

TEST(RustSyntaxFailures, LineAndColumnCountCharacters) {
  // Columns count characters, not bytes. In `  fn ü() { é } }` the last brace is column 16,
  // although ü and é take two bytes each.
  EXPECT_EQ(summary("use ä;\n\n  fn ü() { é } }"), "error: unexpected closing delimiter `}` at line 3 column 16");
  EXPECT_EQ(summary("fn f() {\r\n}\r\n}"), "error: unexpected closing delimiter `}` at line 3 column 1");
  // A long found-token is shortened and ended with an ellipsis in the message.
  EXPECT_EQ(summary("x \"a long string literal that goes on and on and on and on\""),
            "error: expected `!`, found `\"a long string literal that goes on and …` at line 1 column 3");
}

// Each input nests 100000 levels of brackets, modules or block comments. The test expects ordinary
// results or messages here, not a crash.
TEST(RustSyntaxAdversarial, DeepNestingNeedsNoDeepStack) {
  const std::size_t n = 100000;
  const std::string parens = "fn f() { " + std::string(n, '(') + std::string(n, ')') + " }\nuse a;";
  EXPECT_EQ(summary(parens), "- / a");
  EXPECT_EQ(summary("fn f() { " + std::string(n, '[') + " }"),
            "error: mismatched closing delimiter `}` at line 1 column " + std::to_string(n + 11));
  // Nothing is closed, so the innermost opener, the last of the n braces, is reported at column n
  // + 9.
  EXPECT_EQ(summary("fn f() { " + std::string(n, '{')),
            "error: unclosed delimiter `{` at line 1 column " + std::to_string(n + 9));

  // The inner `use x;` sits n modules deep and must not show. Only the outer module and `use y;`
  // are listed.
  std::string modules;
  for (std::size_t i = 0; i < n; ++i) modules += "mod a{";
  modules += "use x;";
  for (std::size_t i = 0; i < n; ++i) modules += "}";
  EXPECT_EQ(summary(modules + "use y;"), "- / y");

  // Block comments nest, so n openers need n closers before `use z;` is read as code.
  std::string comments;
  for (std::size_t i = 0; i < n; ++i) comments += "/*";
  for (std::size_t i = 0; i < n; ++i) comments += "*/";
  EXPECT_EQ(summary(comments + "use z;"), "z");
}

// Each path segment and each group counts as one level of a use tree, and the parse must fail past
// a limit. With groups, `a::{` adds two levels per repeat. The error therefore lands at column 517
// = 4 + 128 × 4 + 1, on the segment that would start level 257.
TEST(RustSyntaxAdversarial, UseTreesDeeperThanTheLimitFail) {
  std::string groups = "use ";
  std::string path = "use ";
  for (int i = 0; i < 255; ++i) {
    groups += "a::{";
    path += "a::";
  }
  std::string closing(255, '}');
  // 255 path segments and 255 groups: 510 levels.
  EXPECT_EQ(summary(groups + "b" + closing + ";"), "error: use tree nested too deeply at line 1 column 517");
  // 255 path segments end in a name at level 256: still allowed.
  const auto items = parse_file(path + "b;");
  // 255 segments plus the name must still parse, so the limit is reachable without error.
  ASSERT_TRUE(items) << items.error().message;
  // One segment more puts the name at level 257. Its column is 773 = 4 for `use ` + 256 × 3 for
  // the `a::` segments + 1.
  EXPECT_EQ(summary(path + "a::b;"), "error: use tree nested too deeply at line 1 column 773");
  // Bare braces count one level each. `use ` takes 4 columns, so the 257th brace is at column 4 +
  // 257 = 261, long before the input ends.
  EXPECT_EQ(summary("use " + std::string(100000, '{')), "error: use tree nested too deeply at line 1 column 261");
}

// Input cut off inside a literal, comment, attribute or path must fail with a message and
// position, mostly at the start of the unfinished construct. `#!` alone is read as a shebang and
// leaves an empty file with no items.
TEST(RustSyntaxAdversarial, TruncatedInputFailsCleanly) {
  check({
      {"fn f() { r#\"", "error: unterminated raw string at line 1 column 10"},
      {"fn f() { r####\"abc\"###", "error: unterminated raw string at line 1 column 10"},
      {"fn f() { b'", "error: unterminated byte constant at line 1 column 10"},
      {"fn f() { '", "error: unterminated character literal at line 1 column 10"},
      {"fn f() { \"\\", "error: unterminated double quote string at line 1 column 10"},
      {"fn f() { \"\\u{12", "error: invalid unicode escape at line 1 column 11"},
      {"fn f() { 0x", "error: no valid digits found for number at line 1 column 10"},
      {"fn f() { /*", "error: unterminated block comment at line 1 column 10"},
      {"use a::", "error: expected identifier, found end of file at line 1 column 8"},
      {"#", "error: expected `[`, found end of file at line 1 column 2"},
      {"#!", ""},
      {"#![", "error: unclosed delimiter `[` at line 1 column 3"},
      {"use a; #", "error: expected `[`, found end of file at line 1 column 9"},
      {"pub(in", "error: expected identifier, found end of file at line 1 column 7"},
      {"r", "error: expected `!`, found end of file at line 1 column 2"},
  });
}

TEST(RustSyntaxAdversarial, BinaryGarbageIsRejectedWithoutCrashing) {
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 0 to 4095 bytes. Each round with this seed is expected to be rejected with
    // a non-empty message.
    std::string bytes(static_cast<std::size_t>(random() % 4096), '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    const auto items = parse_file(bytes);
    ASSERT_FALSE(items) << "round " << round;
    EXPECT_FALSE(items.error().message.empty());
  }
  // Garbage made of Rust's own characters exercises the parser paths too.
  static constexpr std::string_view k_alphabet = "abrcfnusetmpd_09 ;:,.<>()[]{}!#'\"\\/*-=&|\n";
  // Text drawn from this alphabet may happen to parse, so only failures are checked, and each must
  // carry a position.
  for (int round = 0; round < 2000; ++round) {
    std::string text(static_cast<std::size_t>(random() % 200), ' ');
    for (char& c : text) c = k_alphabet[random() % k_alphabet.size()];
    const auto items = parse_file(text);
    if (!items) {
      EXPECT_NE(items.error().message.find(" at line "), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace quillmark::rust_syntax
