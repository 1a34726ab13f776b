#include <string>
#include <utility>
#include <vector>

#include "rust_syntax/lexer.hpp"
#include "rust_syntax/rust_syntax.hpp"

// Crate uses are read from the token stream alone, without the item parser:
// `use` items and paths occur in every nesting (function bodies, blocks, macro
// bodies) that the parser skips as token trees.

namespace quillmark::rust_syntax {
namespace {

class CrateUseFinder {
 public:
  CrateUseFinder(std::string_view source, std::string_view crate_name, std::vector<Token> tokens)
      : m_s(source), m_name(crate_name), m_tokens(std::move(tokens)) {}

  // Byte offsets of the name tokens of the uses, in source order.
  std::vector<std::size_t> run() {
    std::size_t i = 0;
    while (i < m_tokens.size()) {
      if (starts_use_item(i)) {
        i = use_tree(i + 1);
      } else if (is_word(i, "extern") && is_word(i + 1, "crate") && is_name(i + 2)) {
        if (is_crate(i + 2)) m_uses.push_back(m_tokens[i + 2].begin);
        i += 3;
      } else {
        if (is_crate(i) && is_punct(i + 1, k_path_sep) && path_starts_at(i)) m_uses.push_back(m_tokens[i].begin);
        ++i;
      }
    }
    return std::move(m_uses);
  }

 private:
  std::string_view text(std::size_t i) const {
    return m_s.substr(m_tokens[i].begin, m_tokens[i].end - m_tokens[i].begin);
  }
  bool is_kind(std::size_t i, TokenKind kind) const { return i < m_tokens.size() && m_tokens[i].kind == kind; }
  bool is_word(std::size_t i, std::string_view w) const { return is_kind(i, TokenKind::ident) && text(i) == w; }
  bool is_punct(std::size_t i, char c) const { return is_kind(i, TokenKind::punct) && m_tokens[i].ch == c; }
  bool is_name(std::size_t i) const { return is_kind(i, TokenKind::ident) || is_kind(i, TokenKind::raw_ident); }
  bool is_crate(std::size_t i) const {
    if (is_kind(i, TokenKind::ident)) return text(i) == m_name;
    return is_kind(i, TokenKind::raw_ident) && text(i).substr(2) == m_name;
  }

  // `use` followed by what can start a use tree; `use<…>` (precise capturing)
  // and `use ||` (a closure) are not items, and `$use` is a metavariable.
  bool starts_use_item(std::size_t i) const {
    if (!is_word(i, "use") || (i > 0 && (is_punct(i - 1, '$') || is_punct(i - 1, '.')))) return false;
    return is_name(i + 1) || is_punct(i + 1, k_path_sep) || is_punct(i + 1, '*') ||
           (is_kind(i + 1, TokenKind::open) && m_tokens[i + 1].ch == '{');
  }

  // Whether the name at `i` is the first segment of its path: not a field or
  // method (`.`), not a metavariable (`$`), and not after a `::` that continues
  // a path (only a leading `::` may come before).
  bool path_starts_at(std::size_t i) const {
    if (i == 0) return true;
    if (is_punct(i - 1, '.') || is_punct(i - 1, '$')) return false;
    if (!is_punct(i - 1, k_path_sep)) return true;
    if (i == 1) return true;
    const std::size_t before = i - 2;
    if (is_punct(before, '>') || is_kind(before, TokenKind::raw_ident)) return false;
    if (!is_kind(before, TokenKind::ident)) return true;
    // After a keyword such as `impl`, `as` or `return` the `::` leads a path.
    const std::string_view w = text(before);
    return (is_reserved(w) && !is_path_keyword(w)) || w == "dyn";
  }

  // Reads the use tree that starts at `i`, records the first segments of its
  // root paths (the tree's own, those of the elements of a leading group, at
  // any depth of leading groups), and returns the index after the tree.
  std::size_t use_tree(std::size_t i) {
    bool at_start = true;      // the next name is the first segment of a subtree
    bool root = true;          // that subtree names a crate
    std::vector<bool> groups;  // whether each open group's elements are roots
    for (; i < m_tokens.size(); ++i) {
      const Token& t = m_tokens[i];
      if (t.kind == TokenKind::open && t.ch == '{') {
        groups.push_back(at_start && root);
        at_start = true;
        root = groups.back();
      } else if (t.kind == TokenKind::close) {
        if (groups.empty() || t.ch != '}') return i;
        groups.pop_back();
        at_start = false;
      } else if (is_punct(i, ',')) {
        if (groups.empty()) return i;
        at_start = true;
        root = groups.back();
      } else if (is_punct(i, ';') && groups.empty()) {
        return i + 1;
      } else if (is_name(i)) {
        if (at_start && root && is_crate(i)) m_uses.push_back(t.begin);
        at_start = false;
      } else if (!(is_punct(i, k_path_sep) && at_start)) {
        at_start = false;
      }
    }
    return i;
  }

  std::string_view m_s;
  std::string_view m_name;
  std::vector<Token> m_tokens;
  std::vector<std::size_t> m_uses;
};

}  // namespace

Result<std::vector<SourcePosition>> find_crate_uses(std::string_view source, std::string_view crate_name) {
  if (crate_name.starts_with("r#")) crate_name.remove_prefix(2);
  Lexer lexer(source);
  if (!lexer.start()) return make_error(lexer.error_message() + position_text(source, lexer.error_offset()));
  std::vector<Token> tokens;
  for (Token t = lexer.next(); t.kind != TokenKind::eof; t = lexer.next()) {
    if (t.kind == TokenKind::error)
      return make_error(lexer.error_message() + position_text(source, lexer.error_offset()));
    if (t.kind != TokenKind::outer_doc && t.kind != TokenKind::inner_doc) tokens.push_back(t);
  }
  std::vector<SourcePosition> positions;
  PositionCounter counter(source, source.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  for (const std::size_t offset : CrateUseFinder(source, crate_name, std::move(tokens)).run())
    positions.push_back(counter.at(offset));
  return positions;
}

}  // namespace quillmark::rust_syntax
