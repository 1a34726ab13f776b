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
#include "use_tree_leaves.hpp"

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
      const std::vector<std::string> out = quillmark::test_support::use_tree_leaves(item.use_tree);
      if (!first_item) line += '|';
      first_item = false;
      for (std::size_t i = 0; i < out.size(); ++i) line += (i ? ";" : "") + out[i];
    }
    std::cout << path << "\tOK\t" << line << '\n';
  }
}
