// Prints, for every file named on standard input (one path a line), whether
// the Rust syntax reader accepts it and the leaves of its top-level use trees:
//   PATH<TAB>OK<TAB>leaf;leaf|leaf…   (`|` separates use items)
//   PATH<TAB>FAIL<TAB>message
// A leaf is the `::`-joined path down to a name, `x as y`, `*` or `{}` (an
// empty group). check_rust_syntax.py compares this with the compiler's view.

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "rust_syntax/rust_syntax.hpp"

namespace {

using quillmark::rust_syntax::UseTree;

void leaves(const UseTree& tree, const std::string& prefix, std::vector<std::string>& out) {
  const std::string join = prefix.empty() ? "" : prefix + "::";
  switch (tree.kind) {
    case UseTree::Kind::path:
      for (const UseTree& child : tree.children) leaves(child, join + tree.identifier, out);
      break;
    case UseTree::Kind::name:
      out.push_back(join + tree.identifier);
      break;
    case UseTree::Kind::rename:
      out.push_back(join + tree.identifier + " as " + tree.alias);
      break;
    case UseTree::Kind::glob:
      out.push_back(join + "*");
      break;
    case UseTree::Kind::group:
      if (tree.children.empty()) out.push_back(join + "{}");
      for (const UseTree& child : tree.children) leaves(child, prefix, out);
      break;
  }
}

}  // namespace

int main() {
  std::string path;
  while (std::getline(std::cin, path)) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto items = quillmark::rust_syntax::parse_file(text);
    if (!items) {
      std::cout << path << "\tFAIL\t" << items.error().message << '\n';
      continue;
    }
    std::string line;
    bool first_item = true;
    for (const auto& item : *items) {
      if (item.kind != quillmark::rust_syntax::ItemKind::use) continue;
      std::vector<std::string> out;
      leaves(item.use_tree, "", out);
      if (!first_item) line += '|';
      first_item = false;
      for (std::size_t i = 0; i < out.size(); ++i) line += (i ? ";" : "") + out[i];
    }
    std::cout << path << "\tOK\t" << line << '\n';
  }
}
