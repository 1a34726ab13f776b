#pragma once

// Shared by the unit tests and the real-code dump: one text form of use trees, so
// that what the tests pin down is what the real-code check compares.

#include <string>
#include <vector>

#include "rust_syntax/rust_syntax.hpp"

namespace quillmark::test_support {

// The leaves of a use tree in source order: the `::`-joined path down to a name,
// `x as y`, `*`, or `{}` for an empty group.
inline void use_tree_leaves(const rust_syntax::UseTree& tree, const std::string& prefix,
                            std::vector<std::string>& out) {
  using Kind = rust_syntax::UseTree::Kind;
  const std::string join = prefix.empty() ? "" : prefix + "::";
  switch (tree.kind) {
    case Kind::path:
      for (const rust_syntax::UseTree& child : tree.children) use_tree_leaves(child, join + tree.identifier, out);
      break;
    case Kind::name:
      out.push_back(join + tree.identifier);
      break;
    case Kind::rename:
      out.push_back(join + tree.identifier + " as " + tree.alias);
      break;
    case Kind::glob:
      out.push_back(join + "*");
      break;
    case Kind::group:
      if (tree.children.empty()) out.push_back(join + "{}");
      for (const rust_syntax::UseTree& child : tree.children) use_tree_leaves(child, prefix, out);
      break;
  }
}

inline std::vector<std::string> use_tree_leaves(const rust_syntax::UseTree& tree) {
  std::vector<std::string> out;
  use_tree_leaves(tree, "", out);
  return out;
}

}  // namespace quillmark::test_support
