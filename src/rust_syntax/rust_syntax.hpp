#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace quillmark::rust_syntax {

struct UseTree {
  enum class Kind { path, name, rename, glob, group };
  Kind kind;
  std::string identifier;         // path, name, rename (as spelled, `r#` prefix kept)
  std::string alias;              // rename only
  std::vector<UseTree> children;  // path: exactly one subtree; group: the elements in order
};

enum class ItemKind { use, other };

struct Item {
  ItemKind kind;
  UseTree use_tree;  // meaningful for `use` items only
};

// The top-level items of one source file in source order, or an error describing the
// first lexical or syntax fault (with a line/column).
Result<std::vector<Item>> parse_file(std::string_view source);

}  // namespace quillmark::rust_syntax
