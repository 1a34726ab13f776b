#include <array>
#include <string>
#include <utility>
#include <vector>

#include "rust_syntax/lexer.hpp"
#include "rust_syntax/rust_syntax.hpp"

// The parser of the item level over the lexer's tokens. Item bodies (function
// bodies, impl and trait blocks, struct fields, expressions, macro arguments)
// are skipped as balanced token trees: only the structure that decides where
// an item ends is parsed. Nesting is tracked with explicit stacks, so no input
// can drive the recursion deep.

namespace quillmark::rust_syntax {
namespace {

constexpr std::size_t k_max_use_depth = 256;

class Parser {
 public:
  explicit Parser(std::string_view source) : m_s(source), m_lexer(source) {}

  Result<std::vector<Item>> run();

 private:
  static constexpr std::size_t k_lookahead = 8;

  const Token& peek(std::size_t i = 0) {
    while (m_count <= i) {
      m_buffer[(m_head + m_count) % k_lookahead] = m_lexer.next();
      ++m_count;
    }
    return m_buffer[(m_head + i) % k_lookahead];
  }
  [[gnu::always_inline]] Token bump() {
    if (m_count == 0) return m_lexer.next();
    const Token t = m_buffer[m_head];
    m_head = (m_head + 1) % k_lookahead;
    --m_count;
    return t;
  }
  std::string_view text(const Token& t) const { return m_s.substr(t.begin, t.end - t.begin); }

  bool is_word(const Token& t, std::string_view w) const { return t.kind == TokenKind::ident && text(t) == w; }
  bool is_punct(const Token& t, char c) const { return t.kind == TokenKind::punct && t.ch == c; }
  bool is_open(const Token& t, char c) const { return t.kind == TokenKind::open && t.ch == c; }
  bool is_close(const Token& t, char c) const { return t.kind == TokenKind::close && t.ch == c; }
  // A name: an identifier that is no keyword of every edition, or a raw one.
  bool is_name(const Token& t) const {
    return t.kind == TokenKind::raw_ident || (t.kind == TokenKind::ident && !is_reserved(text(t)));
  }
  bool is_path_segment(const Token& t) const {
    return is_name(t) || (t.kind == TokenKind::ident && is_path_keyword(text(t)));
  }

  bool fail(std::size_t offset, std::string message) {
    if (!m_failed) {
      m_failed = true;
      m_error = std::move(message);
      m_error_offset = offset;
    }
    return false;
  }
  // Reports `t` as unexpected, or the lexer's error when `t` is one.
  bool unexpected(const Token& t, std::string_view expected);
  std::string describe(const Token& t) const;
  std::string position(std::size_t offset) const;

  bool expect_punct(char c, std::string_view spelled);
  bool expect_name();
  bool skip_tree(const Token& open);
  bool skip_generics();
  bool skip_to_semicolon();
  enum class HeaderEnd { failed, semicolon, brace };
  HeaderEnd skip_header(bool* saw_eq = nullptr);
  bool skip_path();

  bool inner_attribute_follows() {
    const Token& t = peek();
    return t.kind == TokenKind::inner_doc || (is_punct(t, '#') && is_punct(peek(1), '!'));
  }
  bool attribute();

  static constexpr std::size_t k_none = static_cast<std::size_t>(-1);

  // What one item was, as far as the item list cares.
  struct ParsedItem {
    enum class Kind { failed, use, other, module_open };
    Kind kind = Kind::other;
    UseTree use_tree;             // use: the tree
    std::size_t module_open = 0;  // module_open: the `{` after which the module's items follow
  };
  static ParsedItem done(bool ok) { return ParsedItem{ok ? ParsedItem::Kind::other : ParsedItem::Kind::failed, {}, 0}; }
  ParsedItem item();
  enum class Visibility { failed, inherited, pub };
  Visibility skip_visibility();
  bool skip_default();
  ParsedItem use_item();
  std::size_t fn_keyword_index();
  bool function();
  bool extern_item();
  bool foreign_block();
  bool static_follows(std::string_view w);
  std::size_t trait_keyword_index();
  bool trait_item(const Token& first);
  bool impl_item(const Token& first);
  bool const_item();
  bool reuse_item(const Token& first);
  ParsedItem module_item(std::string_view w);
  bool enum_or_union(const Token& first, std::string_view w);
  bool struct_item();
  bool macro_item();
  bool macro_invocation(const Token& first, std::string_view w, bool is_pub);

  // Where the next subtree of a use tree goes, and the groups still open.
  struct UseCursor {
    struct Group {
      UseTree* node;
      std::size_t depth;
    };
    std::vector<Group> groups;
    UseTree* slot;
    std::size_t depth;
  };
  enum class UseStep { failed, opened_group, complete };
  enum class UseNext { failed, finished, sibling };
  bool use_tree(UseTree& root);
  bool use_child(UseCursor& cursor, UseTree* parent);
  UseStep use_subtree(UseCursor& cursor);
  UseStep use_glob_or_group(UseCursor& cursor, const Token& t);
  UseStep use_path(UseCursor& cursor, Token segment);
  UseNext after_use_subtree(UseCursor& cursor);

  std::string_view m_s;
  Lexer m_lexer;
  std::array<Token, k_lookahead> m_buffer{};
  std::size_t m_head = 0;
  std::size_t m_count = 0;
  std::vector<Token> m_delimiters;
  bool m_failed = false;
  std::string m_error;
  std::size_t m_error_offset = 0;
};

std::string Parser::describe(const Token& t) const {
  switch (t.kind) {
    case TokenKind::eof:
      return "end of file";
    case TokenKind::outer_doc:
    case TokenKind::inner_doc:
      return "doc comment";
    default:
      break;
  }
  std::string_view s = text(t);
  if (s.size() > 40) {
    std::size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return "`" + std::string(s.substr(0, cut)) + "…`";
  }
  return "`" + std::string(s) + "`";
}

std::string Parser::position(std::size_t offset) const { return position_text(m_s, offset); }

bool Parser::unexpected(const Token& t, std::string_view expected) {
  if (t.kind == TokenKind::error) return fail(m_lexer.error_offset(), m_lexer.error_message());
  return fail(t.begin, "expected " + std::string(expected) + ", found " + describe(t));
}

bool Parser::expect_punct(char c, std::string_view spelled) {
  const Token& t = peek();
  if (!is_punct(t, c)) return unexpected(t, spelled);
  bump();
  return true;
}

bool Parser::expect_name() {
  const Token& t = peek();
  if (!is_name(t)) return unexpected(t, "identifier");
  bump();
  return true;
}

// Skips the token tree that `open` (already consumed) starts.
bool Parser::skip_tree(const Token& open) {
  const std::size_t base = m_delimiters.size();
  m_delimiters.push_back(open);
  while (m_delimiters.size() > base) {
    const Token t = bump();
    switch (t.kind) {
      case TokenKind::open:
        m_delimiters.push_back(t);
        break;
      case TokenKind::close: {
        const char expected = m_delimiters.back().ch == '(' ? ')' : m_delimiters.back().ch == '[' ? ']' : '}';
        if (t.ch != expected) return fail(t.begin, std::string("mismatched closing delimiter `") + t.ch + "`");
        m_delimiters.pop_back();
        break;
      }
      case TokenKind::eof:
        return fail(m_delimiters.back().begin, std::string("unclosed delimiter `") + m_delimiters.back().ch + "`");
      case TokenKind::error:
        return unexpected(t, "");
      default:
        break;
    }
  }
  return true;
}

// Skips `<…>` generic parameters; angle brackets are counted, nested token
// trees skipped whole.
bool Parser::skip_generics() {
  std::size_t depth = 0;
  do {
    const Token t = bump();
    if (is_punct(t, '<')) {
      ++depth;
    } else if (is_punct(t, '>')) {
      --depth;
    } else if (t.kind == TokenKind::open) {
      if (!skip_tree(t)) return false;
    } else if (t.kind == TokenKind::close || t.kind == TokenKind::eof || t.kind == TokenKind::error) {
      return unexpected(t, "`>`");
    }
  } while (depth > 0);
  return true;
}

// Skips tokens and token trees up to and including the next `;`.
bool Parser::skip_to_semicolon() {
  for (;;) {
    const Token t = bump();
    if (is_punct(t, ';')) return true;
    if (t.kind == TokenKind::open) {
      if (!skip_tree(t)) return false;
    } else if (t.kind == TokenKind::close || t.kind == TokenKind::eof || t.kind == TokenKind::error) {
      return unexpected(t, "`;`");
    }
  }
}

// Skips an item header (generics, bounds, where clauses, a return type) up to
// the `;` or the `{` that ends it, outside angle brackets; the `;` is
// consumed, the `{` is not. A `{` right after `name!` belongs to a macro type.
Parser::HeaderEnd Parser::skip_header(bool* saw_eq) {
  std::size_t angle = 0;
  Token prev{};
  Token prev2{};
  for (;;) {
    const Token& t = peek();
    if (angle == 0) {
      if (is_punct(t, ';')) {
        bump();
        return HeaderEnd::semicolon;
      }
      if (is_open(t, '{') && !(is_punct(prev, '!') && is_path_segment(prev2))) {
        return HeaderEnd::brace;
      }
      if (saw_eq != nullptr && is_punct(t, '=')) *saw_eq = true;
    }
    const Token current = bump();
    if (current.kind == TokenKind::open) {
      if (!skip_tree(current)) return HeaderEnd::failed;
    } else if (current.kind == TokenKind::close || current.kind == TokenKind::eof || current.kind == TokenKind::error) {
      unexpected(current, "`{` or `;`");
      return HeaderEnd::failed;
    } else if (is_punct(current, '<')) {
      ++angle;
    } else if (is_punct(current, '>') && angle > 0) {
      --angle;
    }
    prev2 = prev;
    prev = current;
  }
}

// Skips a path of a macro invocation or a visibility: `::`-separated segments.
bool Parser::skip_path() {
  if (is_punct(peek(), k_path_sep)) bump();
  for (;;) {
    if (!is_path_segment(peek())) return unexpected(peek(), "identifier");
    bump();
    if (!is_punct(peek(), k_path_sep)) return true;
    bump();
  }
}

// One attribute, outer or inner, or a doc comment.
bool Parser::attribute() {
  const Token t = bump();
  if (t.kind == TokenKind::outer_doc || t.kind == TokenKind::inner_doc) return true;
  if (is_punct(peek(), '!')) bump();
  const Token open = bump();
  if (!is_open(open, '[')) return unexpected(open, "`[`");
  return skip_tree(open);
}

bool Parser::use_tree(UseTree& root) {
  UseCursor cursor{{}, &root, 1};
  for (;;) {
    const UseStep step = use_subtree(cursor);
    if (step == UseStep::failed) return false;
    if (step == UseStep::opened_group) continue;
    const UseNext next = after_use_subtree(cursor);
    if (next != UseNext::sibling) return next == UseNext::finished;
  }
}

// Points the cursor at a new last child of `parent`.
bool Parser::use_child(UseCursor& cursor, UseTree* parent) {
  cursor.slot = &parent->children.emplace_back();
  if (++cursor.depth > k_max_use_depth) return fail(peek().begin, "use tree nested too deeply");
  return true;
}

// One subtree into the cursor's slot.
Parser::UseStep Parser::use_subtree(UseCursor& cursor) {
  if (is_punct(peek(), k_path_sep)) bump();
  const Token t = peek();
  if (is_punct(t, '*') || is_open(t, '{')) return use_glob_or_group(cursor, t);
  if (!is_path_segment(t)) {
    unexpected(t, "identifier, `*` or `{`");
    return UseStep::failed;
  }
  bump();
  return use_path(cursor, t);
}

// `*` or `{` (not yet consumed) into the cursor's slot; a non-empty group
// leaves the cursor at its first element.
Parser::UseStep Parser::use_glob_or_group(UseCursor& cursor, const Token& t) {
  bump();
  if (is_punct(t, '*')) {
    cursor.slot->kind = UseTree::Kind::glob;
    return UseStep::complete;
  }
  cursor.slot->kind = UseTree::Kind::group;
  if (is_close(peek(), '}')) {
    bump();
    return UseStep::complete;
  }
  cursor.groups.push_back({cursor.slot, cursor.depth});
  return use_child(cursor, cursor.slot) ? UseStep::opened_group : UseStep::failed;
}

// The rest of a path whose first segment, `segment`, was just read.
Parser::UseStep Parser::use_path(UseCursor& cursor, Token segment) {
  while (is_punct(peek(), k_path_sep)) {
    bump();
    cursor.slot->kind = UseTree::Kind::path;
    cursor.slot->identifier = text(segment);
    if (!use_child(cursor, cursor.slot)) return UseStep::failed;
    const Token u = peek();
    if (is_punct(u, '*') || is_open(u, '{')) return use_glob_or_group(cursor, u);
    if (!is_path_segment(u)) {
      unexpected(u, "identifier");
      return UseStep::failed;
    }
    bump();
    segment = u;
  }
  cursor.slot->identifier = text(segment);
  if (!is_word(peek(), "as")) {
    cursor.slot->kind = UseTree::Kind::name;
    return UseStep::complete;
  }
  bump();
  const Token alias = peek();
  if (!is_name(alias) && !is_word(alias, "_")) {
    unexpected(alias, "identifier or `_`");
    return UseStep::failed;
  }
  bump();
  cursor.slot->kind = UseTree::Kind::rename;
  cursor.slot->alias = text(alias);
  return UseStep::complete;
}

// After a complete subtree: `,` and the next element, or the `}` that close
// the enclosing groups.
Parser::UseNext Parser::after_use_subtree(UseCursor& cursor) {
  for (;;) {
    if (cursor.groups.empty()) return UseNext::finished;
    const Token u = peek();
    if (is_punct(u, ',')) {
      bump();
      if (is_close(peek(), '}')) {
        bump();
        cursor.groups.pop_back();
        continue;
      }
      cursor.depth = cursor.groups.back().depth;
      return use_child(cursor, cursor.groups.back().node) ? UseNext::sibling : UseNext::failed;
    }
    if (!is_close(u, '}')) {
      unexpected(u, "`,` or `}`");
      return UseNext::failed;
    }
    bump();
    cursor.groups.pop_back();
  }
}

// One item after its outer attributes: a keyword dispatch.
Parser::ParsedItem Parser::item() {
  const Visibility visibility = skip_visibility();
  if (visibility == Visibility::failed || !skip_default()) return done(false);
  const Token t = peek();
  if (t.kind != TokenKind::ident && t.kind != TokenKind::raw_ident && !is_punct(t, k_path_sep))
    return done(unexpected(t, "item"));
  const std::string_view w = t.kind == TokenKind::ident ? text(t) : std::string_view();

  if (w == "use") return use_item();
  if (const std::size_t fn = fn_keyword_index(); fn != k_none) {
    for (std::size_t k = 0; k <= fn; ++k) bump();
    return done(function());
  }
  if (w == "extern") return done(extern_item());
  if (w == "unsafe" && is_word(peek(1), "extern")) {
    bump();
    bump();
    return done(foreign_block());
  }
  if (static_follows(w)) return done(skip_to_semicolon());
  if (const std::size_t trait = trait_keyword_index(); trait != k_none) {
    for (std::size_t k = 0; k <= trait; ++k) bump();
    return done(trait_item(t));
  }
  if (w == "impl" || ((w == "unsafe" || w == "const") && is_word(peek(1), "impl"))) return done(impl_item(t));
  if (w == "const") return done(const_item());
  if (w == "reuse" && (is_path_segment(peek(1)) || is_punct(peek(1), '<'))) return done(reuse_item(t));
  if (w == "mod" || (w == "unsafe" && is_word(peek(1), "mod"))) return module_item(w);
  if (w == "type") {
    bump();
    return done(expect_name() && skip_to_semicolon());
  }
  if (w == "enum" || (w == "union" && is_name(peek(1)))) return done(enum_or_union(t, w));
  if (w == "struct") return done(struct_item());
  if (w == "macro") return done(macro_item());
  // What is left is a macro invocation or a macro_rules definition.
  return done(macro_invocation(t, w, visibility == Visibility::pub));
}

// `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`, or nothing.
Parser::Visibility Parser::skip_visibility() {
  if (!is_word(peek(), "pub")) return Visibility::inherited;
  bump();
  if (!is_open(peek(), '(')) return Visibility::pub;
  const Token& inner = peek(1);
  if ((is_word(inner, "crate") || is_word(inner, "self") || is_word(inner, "super")) && is_close(peek(2), ')')) {
    bump();
    bump();
    bump();
  } else if (is_word(inner, "in")) {
    bump();
    bump();
    if (!skip_path()) return Visibility::failed;
    const Token close = bump();
    if (!is_close(close, ')')) {
      unexpected(close, "`)`");
      return Visibility::failed;
    }
  }
  return Visibility::pub;
}

// The `default` of a specialising impl's items.
bool Parser::skip_default() {
  if (!is_word(peek(), "default") || peek(1).kind != TokenKind::ident || is_word(peek(1), "as")) return true;
  // Only functions, constants, impls and type aliases can be `default`.
  static constexpr std::string_view k_defaultable[] = {"fn",   "const",  "async", "gen", "unsafe",
                                                       "safe", "extern", "impl",  "type"};
  const std::string_view next = text(peek(1));
  bool defaultable = false;
  for (std::string_view word : k_defaultable) defaultable = defaultable || next == word;
  if (!defaultable) return unexpected(peek(), "item");
  bump();
  return true;
}

Parser::ParsedItem Parser::use_item() {
  bump();
  ParsedItem result{ParsedItem::Kind::use, {}, 0};
  if (!use_tree(result.use_tree) || !expect_punct(';', "`;`")) return done(false);
  return result;
}

// The lookahead index of `fn` after function qualifiers (const, async, gen,
// unsafe, safe, extern "abi"), or k_none.
std::size_t Parser::fn_keyword_index() {
  for (std::size_t i = 0; i + 1 < k_lookahead;) {
    const Token& q = peek(i);
    if (q.kind != TokenKind::ident) break;
    const std::string_view qw = text(q);
    if (qw == "fn") return i;
    if (qw == "const" || qw == "async" || qw == "gen" || qw == "unsafe" || qw == "safe") {
      ++i;
    } else if (qw == "extern") {
      ++i;
      if (i + 1 < k_lookahead && peek(i).kind == TokenKind::literal) ++i;
    } else {
      break;
    }
  }
  return k_none;
}

bool Parser::function() {
  if (!expect_name()) return false;
  if (is_punct(peek(), '<') && !skip_generics()) return false;
  const Token params = bump();
  if (!is_open(params, '(')) return unexpected(params, "`(`");
  if (!skip_tree(params)) return false;
  const HeaderEnd end = skip_header();
  if (end == HeaderEnd::brace) return skip_tree(bump());
  return end != HeaderEnd::failed;
}

// `extern crate name (as alias)?;` or a foreign block.
bool Parser::extern_item() {
  bump();
  if (!is_word(peek(), "crate")) return foreign_block();
  bump();
  const Token name = bump();
  if (!is_name(name) && !is_word(name, "self")) return unexpected(name, "identifier");
  if (is_word(peek(), "as")) {
    bump();
    const Token alias = bump();
    if (!is_name(alias) && !is_word(alias, "_")) return unexpected(alias, "identifier or `_`");
  }
  return expect_punct(';', "`;`");
}

// After `extern` or `unsafe extern`: an optional ABI string and a `{…}` block.
bool Parser::foreign_block() {
  if (peek().kind == TokenKind::literal) bump();
  const Token open = bump();
  if (!is_open(open, '{')) return unexpected(open, "`{`");
  return skip_tree(open);
}

// A static item, as opposed to a `static` closure.
bool Parser::static_follows(std::string_view w) {
  return (w == "static" && !is_punct(peek(1), '|') && !is_word(peek(1), "move") && !is_word(peek(1), "use")) ||
         ((w == "unsafe" || w == "safe") && is_word(peek(1), "static"));
}

// The lookahead index of `trait` after `const`, `unsafe` and `auto`, or k_none.
std::size_t Parser::trait_keyword_index() {
  std::size_t i = 0;
  if (is_word(peek(i), "const")) ++i;
  if (is_word(peek(i), "unsafe")) ++i;
  if (is_word(peek(i), "auto")) ++i;
  return is_word(peek(i), "trait") ? i : k_none;
}

// After `trait`; `first` is the item's first token. A trait alias ends in `;`.
bool Parser::trait_item(const Token& first) {
  if (!expect_name()) return false;
  bool saw_eq = false;
  const HeaderEnd end = skip_header(&saw_eq);
  if (end == HeaderEnd::failed) return false;
  if (end == HeaderEnd::brace) return skip_tree(bump());
  if (!saw_eq) return fail(first.begin, "expected `{` or `=` in trait");
  return true;
}

bool Parser::impl_item(const Token& first) {
  const HeaderEnd end = skip_header();
  if (end == HeaderEnd::failed) return false;
  if (end != HeaderEnd::brace) return fail(first.begin, "expected `{` after impl header");
  return skip_tree(bump());
}

// A constant item or a `const { … }` block.
bool Parser::const_item() {
  bump();
  if (is_open(peek(), '{')) return skip_tree(bump());
  const Token name = peek();
  if (!is_name(name) && !is_word(name, "_")) return unexpected(name, "identifier or `_`");
  return skip_to_semicolon();
}

// A delegation item: ends at `;` or at a `{…}` block that is not a path's group.
bool Parser::reuse_item(const Token& first) {
  bump();
  Token prev = first;
  for (;;) {
    const Token u = bump();
    if (is_punct(u, ';')) return true;
    if (u.kind == TokenKind::open) {
      if (!skip_tree(u)) return false;
      if (u.ch == '{' && !is_punct(prev, k_path_sep)) return true;
    } else if (u.kind == TokenKind::close || u.kind == TokenKind::eof || u.kind == TokenKind::error) {
      return unexpected(u, "`;`");
    }
    prev = u;
  }
}

// `mod name;` or the head of an inline module, whose items the caller reads.
Parser::ParsedItem Parser::module_item(std::string_view w) {
  if (w == "unsafe") bump();
  bump();
  if (!expect_name()) return done(false);
  const Token u = bump();
  if (is_punct(u, ';')) return done(true);
  if (is_open(u, '{')) return ParsedItem{ParsedItem::Kind::module_open, {}, u.begin};
  return done(unexpected(u, "`;` or `{`"));
}

bool Parser::enum_or_union(const Token& first, std::string_view w) {
  bump();
  if (!expect_name()) return false;
  const HeaderEnd end = skip_header();
  if (end == HeaderEnd::failed) return false;
  if (end != HeaderEnd::brace) return fail(first.begin, "expected `{` in " + std::string(w));
  return skip_tree(bump());
}

bool Parser::struct_item() {
  bump();
  if (!expect_name()) return false;
  if (is_punct(peek(), '<') && !skip_generics()) return false;
  const Token u = peek();
  if (is_punct(u, ';')) {
    bump();
    return true;
  }
  if (is_open(u, '{')) return skip_tree(bump());
  if (is_open(u, '(')) {
    if (!skip_tree(bump())) return false;
    return skip_to_semicolon();
  }
  if (!is_word(u, "where")) return unexpected(u, "`where`, `{`, `(` or `;`");
  const HeaderEnd end = skip_header();
  if (end == HeaderEnd::brace) return skip_tree(bump());
  return end != HeaderEnd::failed;
}

// A declarative macro 2.0: `macro name(…) {…}` or `macro name {…}`.
bool Parser::macro_item() {
  bump();
  if (!expect_name()) return false;
  Token u = bump();
  if (is_open(u, '(')) {
    if (!skip_tree(u)) return false;
    u = bump();
    if (!is_open(u, '{')) return unexpected(u, "`{`");
  }
  if (!is_open(u, '{')) return unexpected(u, "`(` or `{`");
  return skip_tree(u);
}

// A macro invocation or a macro_rules definition; neither takes a visibility.
bool Parser::macro_invocation(const Token& first, std::string_view w, bool is_pub) {
  const bool is_macro_rules = w == "macro_rules" && is_punct(peek(1), '!') && is_name(peek(2));
  if (is_pub) return fail(first.begin, "expected item after visibility, found " + describe(first));
  if (is_macro_rules) {
    bump();
    bump();
    bump();
  } else {
    if (first.kind == TokenKind::ident && is_reserved(w) && !is_path_keyword(w)) return unexpected(first, "item");
    if (!skip_path()) return false;
    const Token bang = peek();
    if (!is_punct(bang, '!')) return unexpected(bang, "`!`");
    bump();
  }
  const Token open = bump();
  if (open.kind != TokenKind::open) return unexpected(open, "`(`, `[` or `{`");
  if (!skip_tree(open)) return false;
  if (open.ch != '{') return expect_punct(';', "`;`");
  return true;
}

Result<std::vector<Item>> Parser::run() {
  std::vector<Item> items;
  // Real code averages several hundred bytes per top-level item; reserving
  // for dense files keeps the growth of the vector out of the hot path.
  items.reserve(m_s.size() / 128 + 8);
  if (!m_lexer.start()) return make_error(m_lexer.error_message() + position(m_lexer.error_offset()));
  std::vector<std::size_t> modules;  // offsets of the `{` of the inline modules open
  bool inner_allowed = true;
  bool ok = true;
  while (ok) {
    const Token t = peek();
    if (t.kind == TokenKind::eof) {
      if (!modules.empty()) ok = fail(modules.back(), "unclosed delimiter `{`");
      break;
    }
    if (t.kind == TokenKind::close) {
      if (t.ch == '}' && !modules.empty()) {
        bump();
        modules.pop_back();
        inner_allowed = false;
        continue;
      }
      ok = fail(t.begin, std::string("unexpected closing delimiter `") + t.ch + "`");
      break;
    }
    if (inner_attribute_follows()) {
      if (!inner_allowed) {
        ok = fail(t.begin, "an inner attribute is not permitted in this context");
        break;
      }
      ok = attribute();
      continue;
    }
    inner_allowed = false;
    bool attributes = false;
    while (ok &&
           (peek().kind == TokenKind::outer_doc || peek().kind == TokenKind::inner_doc || is_punct(peek(), '#'))) {
      if (inner_attribute_follows()) {
        ok = fail(peek().begin, "an inner attribute is not permitted following an outer attribute");
        break;
      }
      attributes = true;
      ok = attribute();
    }
    if (!ok) break;
    const Token next = peek();
    if (attributes && (next.kind == TokenKind::eof || is_close(next, '}'))) {
      ok = fail(next.begin, "expected item after attributes");
      break;
    }
    const bool top_level = modules.empty();
    ParsedItem parsed = item();
    if (parsed.kind == ParsedItem::Kind::failed) {
      ok = false;
      break;
    }
    if (top_level) {
      const bool is_use = parsed.kind == ParsedItem::Kind::use;
      items.push_back(Item{is_use ? ItemKind::use : ItemKind::other, std::move(parsed.use_tree)});
    }
    if (parsed.kind == ParsedItem::Kind::module_open) {
      modules.push_back(parsed.module_open);
      inner_allowed = true;
    }
  }
  if (!ok) return make_error(m_error + position(m_error_offset));
  return items;
}

}  // namespace

Result<std::vector<Item>> parse_file(std::string_view source) { return Parser(source).run(); }

}  // namespace quillmark::rust_syntax
