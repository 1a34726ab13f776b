#pragma once

#include <cstddef>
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

}  // namespace quillmark::rust_syntax
