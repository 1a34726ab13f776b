#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace quillmark::rust_syntax {

// One node of the tree of a `use` declaration.
struct UseTree {
  enum class Kind { path, name, rename, glob, group };
  Kind kind = Kind::name;
  // path, name, rename: the identifier as spelled, a raw prefix `r#` kept;
  // also `self`, `super`, `crate` and `Self`.
  std::string identifier;
  // rename only: the name after `as` (possibly `_`).
  std::string alias;
  // path: exactly one subtree; group: the elements in source order.
  std::vector<UseTree> children;
  bool operator==(const UseTree&) const = default;
};

enum class ItemKind { use, other };

struct Item {
  ItemKind kind = ItemKind::other;
  UseTree use_tree;  // meaningful for `use` items only, empty otherwise
  bool operator==(const Item&) const = default;
};

// The top-level items of one Rust source file in source order; a leading `::`
// of a use tree is dropped. Fails with "<what> at line <l> column <c>" on the
// first lexical or syntax fault: an unbalanced delimiter, an unterminated
// literal or comment, a character or literal that is not Rust, or anything at
// item level that is not an item. Accepts every edition's spelling, since the
// edition of a file is not known. Item bodies are checked for balance only.
Result<std::vector<Item>> parse_file(std::string_view source);

// The byte offsets where the tokens of `source` begin (doc comments count as
// tokens; whitespace, plain comments, a shebang line and a frontmatter block do
// not), up to the first lexical fault. Lets tools rewrite the text between
// tokens without changing them.
std::vector<std::size_t> token_starts(std::string_view source);

// A place in a source file: 1-based line and 1-based column, the column counted
// in Unicode scalar values as compilers print it.
struct SourcePosition {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const SourcePosition&) const = default;
};
// One use of one of the names given to `find_crate_uses`.
struct CrateUse {
  std::size_t name = 0;  // index into the names
  SourcePosition position;
  bool operator==(const CrateUse&) const = default;
};

struct CrateUses {
  std::vector<CrateUse> uses;  // in source order
  // Names of the macros the file invokes that are not the language's own: `name!`
  // calls, derives and attributes, each once, in order of first appearance; and the
  // names it defines with `macro_rules!`. Code from other crates' macros can name a
  // crate the file never spells out.
  std::vector<std::string> invoked_macros;
  std::vector<std::string> defined_macros;
};

// Where each of `crate_names` (identifiers, matched with or without `r#`) is used as a
// crate in `source`, in one pass, at the position of the name token: the first segment
// of a `use` tree in a `use` item at any nesting depth (module, function, block), also
// inside a leading group (`use {crate_name::X, ...}`) and after a leading `::`; the name
// of an `extern crate crate_name` item; and every path in code that starts with
// `crate_name::` (also `::crate_name::`). Not a use: the name as a later path segment, a
// field or method (`x.crate_name`), a binding, a string, a comment, a lifetime, a macro
// metavariable. Memory beyond the result does not grow with the file. An error when the
// file cannot be tokenised.
Result<CrateUses> find_crate_uses(std::string_view source, std::span<const std::string> crate_names);

}  // namespace quillmark::rust_syntax
