/*
 * Lexes Rust source bytes into tokens, covering everything the inline path leaves out: a shebang
 * line and frontmatter at the start, whitespace and comments, numbers, quoted and raw literals
 * with their escapes, lifetimes, raw and non-ASCII identifiers. Lexer::start runs once before any
 * token. next_full then skips trivia, returns doc comments as tokens, and dispatches on the first
 * byte through token_at. Every error goes through fail, which records the message and offset and
 * moves to the end, so each later call yields the error token. PositionCounter and position_text
 * turn byte offsets into line and column numbers, and token_starts collects where each token
 * begins.
 */
#include "rust_syntax/lexer.hpp"

#include <algorithm>
#include <cstring>

#include "rust_syntax/rust_syntax.hpp"
#include "rust_syntax/unicode_tables.hpp"

// A hand-written lexer over the bytes. The common tokens are lexed inline by
// Lexer::next (lexer.hpp); this file has everything else: comments, literals,
// non-ASCII identifiers and the errors.

namespace quillmark::rust_syntax {
namespace {

bool is_hex_digit(unsigned char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Assumes is_hex_digit already holds: 'b' gives 11, 'F' gives 15, and any other byte falls into
// the uppercase branch.
int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// k_invalid marks an undecodable sequence and is never an identifier character.
bool is_id_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return c != k_invalid && is_xid_start_non_ascii(c);
}
bool is_id_continue(char32_t c) {
  if (c < 0x80) return k_ascii_ident_continue[c];
  return c != k_invalid && is_xid_continue_non_ascii(c);
}
// Identifiers that start with or contain an emoji are lexed as (invalid)
// identifiers; the compiler reports them only after parsing.
bool is_emoji(char32_t c) { return c >= 0x80 && c != k_invalid && is_emoji_non_ascii(c); }

// Pattern_White_Space.
bool is_whitespace(char32_t c) {
  // The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}

bool allows_unicode(Quote q) { return q == Quote::str || q == Quote::c_str || q == Quote::chr; }
// These kinds accept `\x` escapes above 0x7F. c_str is in both sets.
bool allows_high_bytes(Quote q) { return q == Quote::byte_str || q == Quote::c_str || q == Quote::byte; }

std::string code_point_name(char32_t c) {
  static constexpr char k_digits[] = "0123456789ABCDEF";
  std::string hex;
  // Pads to at least four hex digits: 0xA0 gives "U+00A0", 0x1F600 gives "U+1F600", 0 gives
  // "U+0000".
  for (char32_t v = c; v != 0 || hex.size() < 4; v >>= 4) hex.insert(hex.begin(), k_digits[v & 0xF]);
  return "U+" + hex;
}

}  // namespace

// With m_failed set, next_full returns the error token on every later call, and the offset and
// message stay as the first failure left them.
Token Lexer::fail(std::size_t offset, std::string_view message) {
  m_failed = true;
  m_error = message;
  m_error_offset = offset;
  m_pos = m_s.size();
  return error_token();
}

bool Lexer::start() {
  // A byte order mark is skipped before any other check.
  if (m_s.starts_with("\xEF\xBB\xBF")) m_pos = 3;
  // `#!` starts a shebang line unless the next token (after whitespace and
  // plain comments) is `[`, which makes it an inner attribute.
  if (m_s.substr(m_pos).starts_with("#!")) {
    // A fresh lexer over the same text probes the first token after `#!`. When it is not `[`, the
    // line is skipped up to, but not past, its newline.
    Lexer probe(m_s);
    probe.m_pos = m_pos + 2;
    const Token t = probe.next();
    if (!(t.kind == TokenKind::open && t.ch == '[')) {
      const std::size_t nl = m_s.find('\n', m_pos);
      m_pos = nl == std::string_view::npos ? m_s.size() : nl;
    }
  }
  // A frontmatter block (`---` fences) may follow, preceded only by
  // whitespace, its opening fence at the start of a line.
  std::size_t p = m_pos;
  // Only whitespace is skipped here; a comment before `---` means there is no frontmatter.
  while (p < m_s.size()) {
    const util::DecodedChar c = decode(p);
    if (!is_whitespace(c.value)) break;
    p += c.length;
  }
  // The fence must begin a line or sit right at the current position. "\n  ---" does not count,
  // because the byte before the dashes is a space, so it is lexed as ordinary tokens.
  if (m_s.substr(p).starts_with("---") && (p == m_pos || m_s[p - 1] == '\n')) return frontmatter(p);
  return true;
}

// An opening fence of n dashes, an optional name, then the line end; body lines follow until one
// that starts with at least n dashes. That line must hold exactly n dashes and blanks. For
// "---toml\nx = 1\n---\n" it stops with m_pos just after the closing dashes.
bool Lexer::frontmatter(std::size_t p) {
  const std::size_t open = p;
  std::size_t dashes = 0;
  while (at(p) == '-') ++p, ++dashes;
  auto skip_blanks = [&] {
    while (at(p) == ' ' || at(p) == '\t') ++p;
  };
  auto at_line_end = [&] { return p >= m_s.size() || at(p) == '\n' || (at(p) == '\r' && at(p + 1) == '\n'); };
  skip_blanks();
  // The optional name after the fence may also contain '-' and '.'.
  if (is_id_start(char_at(p))) {
    p += decode(p).length;
    for (;;) {
      const util::DecodedChar c = decode(p);
      if (!is_id_continue(c.value) && c.value != '-' && c.value != '.') break;
      p += c.length;
    }
  }
  skip_blanks();
  // A fence at the very end of the text, with no newline after it, is refused even though
  // at_line_end holds there.
  if (!at_line_end() || p >= m_s.size()) {
    fail(open, "invalid frontmatter opening");
    return false;
  }
  // at_line_end succeeded before the end of the text, so a '\n' follows (possibly after '\r') and
  // find cannot miss.
  p = m_s.find('\n', p) + 1;
  for (;;) {
    if (p >= m_s.size()) {
      fail(open, "unterminated frontmatter");
      return false;
    }
    const std::size_t line = p;
    std::size_t line_dashes = 0;
    while (at(p) == '-') ++p, ++line_dashes;
    // A line with more dashes than the opening fence is a bad closing fence, not body text; a line
    // with fewer is body.
    if (line_dashes >= dashes) {
      skip_blanks();
      if (line_dashes != dashes || !at_line_end()) {
        fail(line, "invalid frontmatter closing fence");
        return false;
      }
      m_pos = p;
      return true;
    }
    const std::size_t nl = m_s.find('\n', p);
    const std::size_t end = nl == std::string_view::npos ? m_s.size() : nl;
    for (std::size_t i = p; i < end; ++i) {
      // A CR is allowed only as the last byte before the line's '\n'.
      if (m_s[i] == '\r' && i + 1 != end) {
        fail(i, "bare CR not allowed in frontmatter");
        return false;
      }
    }
    // A last line without a newline leaves p at the end, and the next round reports the block as
    // unterminated.
    p = end == m_s.size() ? end : end + 1;
  }
}

std::size_t Lexer::eat_ident_rest(std::size_t p) const {
  for (;;) {
    const unsigned char b = at(p);
    if (b < 0x80) {
      if (p >= m_s.size() || !k_ascii_ident_continue[b]) return p;
      ++p;
      continue;
    }
    const util::DecodedChar c = decode(p);
    // The zero-width joiner and emoji are taken in too, so an emoji sequence stays in one
    // identifier token.
    if (is_id_continue(c.value) || is_emoji(c.value) || c.value == 0x200D) {
      p += c.length;
      continue;
    }
    return p;
  }
}

// The suffix of a literal, such as `u8` in `1u8` or `f64` in `2.0f64`; nothing is eaten unless an
// identifier can start here.
std::size_t Lexer::eat_suffix(std::size_t p) const {
  const util::DecodedChar c = decode(p);
  if (p >= m_s.size() || !is_id_start(c.value)) return p;
  return eat_ident_rest(p + c.length);
}

Token Lexer::next_full() {
  if (m_failed) return error_token();
  const std::size_t n = m_s.size();
  std::size_t p = m_pos;
  for (;;) {
    p = skip_whitespace(p);
    // Two bytes are needed to see a comment, so a lone '/' at the end is left to token_at as
    // punctuation.
    if (p + 1 >= n || m_s[p] != '/' || (m_s[p + 1] != '/' && m_s[p + 1] != '*')) break;
    const Comment comment = m_s[p + 1] == '/' ? line_comment(p) : block_comment(p);
    if (m_failed) return error_token();
    // Plain comments are skipped in this loop; doc comments become tokens that span the whole
    // comment.
    if (comment.doc != TokenKind::eof) return make(comment.doc, p, comment.end);
    p = comment.end;
  }
  if (p >= n) return make(TokenKind::eof, n, n);
  m_pos = p;
  return token_at(p);
}

// Skips ASCII blanks and the rest of Pattern_White_Space.
std::size_t Lexer::skip_whitespace(std::size_t p) const {
  const std::size_t n = m_s.size();
  const char* s = m_s.data();
  while (p < n) {
    const auto c = static_cast<unsigned char>(s[p]);
    // ASCII blanks take the fast byte path, and only bytes at or above 0x80 are decoded.
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      p = skip_blank(s, p + 1, n);
    } else if (c >= 0x80) {
      const util::DecodedChar u = decode(p);
      if (!is_whitespace(u.value)) break;
      p += u.length;
    } else {
      break;
    }
  }
  return p;
}

// `//` at `p`: runs to the end of the line; `///` (not `////`) and `//!` are doc comments.
Lexer::Comment Lexer::line_comment(std::size_t p) {
  const std::size_t n = m_s.size();
  const char* s = m_s.data();
  const void* nl = std::memchr(s + p, '\n', n - p);
  // end is the offset of the newline itself, or the text's end when there is none.
  const std::size_t end = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - s) : n;
  TokenKind doc = TokenKind::eof;
  // "//!" is an inner doc comment, "///x" is an outer one, and "////" is plain.
  if (at(p + 2) == '!')
    doc = TokenKind::inner_doc;
  else if (at(p + 2) == '/' && at(p + 3) != '/')
    doc = TokenKind::outer_doc;
  if (doc == TokenKind::eof) return {end, doc};
  // Only the first CR is checked. In a doc comment it must directly precede the closing '\n', so
  // "/// a\r\nx" passes and "/// a\rb\n" fails. fail does not return early, because next_full
  // checks m_failed.
  if (const void* cr = std::memchr(s + p, '\r', end - p)) {
    const auto i = static_cast<std::size_t>(static_cast<const char*>(cr) - s);
    if (i + 1 != end || end == n) fail(i, "bare CR not allowed in doc comment");
  }
  return {end, doc};
}

// `/*` at `p`: block comments nest; `/**` (not `/***` or `/**/`) and `/*!` are doc comments.
Lexer::Comment Lexer::block_comment(std::size_t p) {
  const std::size_t n = m_s.size();
  const char* s = m_s.data();
  const std::size_t begin = p;
  TokenKind doc = TokenKind::eof;
  if (at(p + 2) == '!')
    doc = TokenKind::inner_doc;
  else if (at(p + 2) == '*' && at(p + 3) != '*' && at(p + 3) != '/')
    doc = TokenKind::outer_doc;
  p += 2;
  std::size_t depth = 1;
  while (depth > 0) {
    if (p >= n) {
      fail(begin, "unterminated block comment");
      return {};
    }
    const char b = s[p];
    if (b == '/' && p + 1 < n && s[p + 1] == '*') {
      ++depth;
      p += 2;
    } else if (b == '*' && p + 1 < n && s[p + 1] == '/') {
      --depth;
      p += 2;
    } else {
      // In doc comments a CR must be followed by '\n'; plain block comments accept any byte.
      if (b == '\r' && doc != TokenKind::eof && (p + 1 >= n || s[p + 1] != '\n')) {
        fail(p, "bare CR not allowed in doc comment");
        return {};
      }
      ++p;
    }
  }
  // The empty Comment returned on failure is never used, because next_full checks m_failed first.
  return {p, doc};
}

// The token at `p`, which is not trivia.
Token Lexer::token_at(std::size_t p) {
  // The caller guarantees that p is before the end.
  const auto c = static_cast<unsigned char>(m_s[p]);
  switch (c) {
    case '(':
    case '[':
    case '{':
      return make(TokenKind::open, p, p + 1, static_cast<char>(c));
    case ')':
    case ']':
    case '}':
      return make(TokenKind::close, p, p + 1, static_cast<char>(c));
    case ':':
      // Only "::", "->" and "=>" are joined into one token; "==" or "<<" come out as two
      // single-character tokens.
      if (at(p + 1) == ':') return make(TokenKind::punct, p, p + 2, k_path_sep);
      return make(TokenKind::punct, p, p + 1, ':');
    case '-':
      if (at(p + 1) == '>') return make(TokenKind::punct, p, p + 2, k_arrow);
      return make(TokenKind::punct, p, p + 1, '-');
    case '=':
      if (at(p + 1) == '>') return make(TokenKind::punct, p, p + 2, k_fat_arrow);
      return make(TokenKind::punct, p, p + 1, '=');
    case ';':
    case ',':
    case '.':
    case '@':
    case '#':
    case '~':
    case '?':
    case '$':
    case '!':
    case '<':
    case '>':
    case '&':
    case '|':
    case '+':
    case '*':
    case '/':
    case '^':
    case '%':
      return make(TokenKind::punct, p, p + 1, static_cast<char>(c));
    case '\'':
      return lifetime_or_char(p);
    case '"':
      return quoted(p, p + 1, Quote::str);
    default:
      break;
  }
  if (is_ascii_digit(c)) return number(p);
  // Plain ASCII identifiers are most tokens; the prefixes r, b and c may
  // start raw identifiers or literals instead.
  const std::size_t n = m_s.size();
  const char* s = m_s.data();
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  // r, b or c followed by '#', '"', '\'' or 'r' may start something else, so `br"x"` or `r#type`
  // take the slow path while `rust` stays on the fast one.
  if (letter && !((c == 'r' || c == 'b' || c == 'c') && p + 1 < n &&
                  (s[p + 1] == '#' || s[p + 1] == '"' || s[p + 1] == '\'' || s[p + 1] == 'r'))) {
    std::size_t end = skip_ascii_ident(s, p + 1, n);
    // A non-ASCII byte after the ASCII part continues the identifier through the full rules.
    if (end < n && static_cast<unsigned char>(s[end]) >= 0x80) end = eat_ident_rest(end);
    return make(TokenKind::ident, p, end);
  }
  return identifier_or_literal(p);
}

Token Lexer::identifier_or_literal(std::size_t p) {
  const std::size_t begin = p;
  const unsigned char c = at(p);
  // A raw identifier `r#name`; the five names below may not be raw.
  if (c == 'r' && at(p + 1) == '#' && is_id_start(char_at(p + 2))) {
    const std::size_t end = eat_ident_rest(p + 2 + decode(p + 2).length);
    const std::string_view name = m_s.substr(p + 2, end - p - 2);
    if (name == "_" || name == "self" || name == "super" || name == "crate" || name == "Self")
      return fail(begin, "`" + std::string(name) + "` cannot be a raw identifier");
    return make(TokenKind::raw_ident, begin, end);
  }
  // "r#" not followed by an identifier start, as in `r#"…"#`, is a raw string.
  if (c == 'r' && (at(p + 1) == '#' || at(p + 1) == '"')) return raw_string(begin, p + 1, Quote::str);
  // Covers b'…', b"…", c"…", br"…" and cr"…"; `c'x'` is not among them, and its c becomes a plain
  // identifier.
  if (c == 'b' || c == 'c') {
    const bool byte = c == 'b';
    if (byte && at(p + 1) == '\'') return single_quoted(begin, p + 2, Quote::byte);
    if (at(p + 1) == '"') return quoted(begin, p + 2, byte ? Quote::byte_str : Quote::c_str);
    if (at(p + 1) == 'r' && (at(p + 2) == '"' || at(p + 2) == '#'))
      return raw_string(begin, p + 2, byte ? Quote::byte_str : Quote::c_str);
  }
  const util::DecodedChar u = decode(p);
  if (is_id_start(u.value) || is_emoji(u.value)) return make(TokenKind::ident, begin, eat_ident_rest(p + u.length));
  // k_invalid from decode means the bytes here are not valid UTF-8.
  if (u.value == k_invalid) return fail(begin, "invalid UTF-8");
  return fail(begin, "unknown start of token " + code_point_name(u.value));
}

// A run of digits of `base` (16, or 10 for every smaller base, checked later)
// and underscores.
Lexer::Digits Lexer::eat_digits(std::size_t p, int base) const {
  // Underscores may appear anywhere in the run, but at least one real digit is needed: "0x_" gives
  // any = false.
  bool any = false;
  for (;;) {
    const unsigned char b = at(p);
    if (b == '_') {
      ++p;
    } else if (base == 16 ? is_hex_digit(b) : is_ascii_digit(b)) {
      any = true;
      ++p;
    } else {
      return {p, any};
    }
  }
}

Lexer::NumberShape Lexer::number_shape(std::size_t p) const {
  NumberShape shape;
  const unsigned char first = at(p++);
  // plain_zero marks a 0 followed by something other than a digit, '_', '.', 'e' or 'E', as in
  // "0u8" or "0)"; such a number takes no fraction or exponent.
  bool plain_zero = false;
  if (first == '0' && (at(p) == 'b' || at(p) == 'o' || at(p) == 'x')) {
    shape.base = at(p) == 'b' ? 2 : at(p) == 'o' ? 8 : 16;
    const Digits digits = eat_digits(p + 1, shape.base);
    shape.no_digits = !digits.any;
    p = digits.end;
  } else if (first == '0' && !is_ascii_digit(at(p)) && at(p) != '_') {
    plain_zero = at(p) != '.' && at(p) != 'e' && at(p) != 'E';
  } else {
    p = eat_digits(p, 10).end;
  }
  shape.digits_end = p;
  auto eat_exponent = [&] {
    ++p;
    if (at(p) == '+' || at(p) == '-') ++p;
    const Digits digits = eat_digits(p, 10);
    // "1e" and "1e+" leave the exponent empty, and number reports that.
    shape.empty_exponent = !digits.any;
    p = digits.end;
  };
  if (!shape.no_digits && !plain_zero) {
    const unsigned char b = at(p);
    // "1..2" is a range and "1.foo()" a method call, so neither dot starts a fraction; "1." alone
    // is a float. "1.e5" lexes as 1, '.' and e5, because 'e' can start an identifier.
    if (b == '.' && at(p + 1) != '.' && !is_id_start(char_at(p + 1))) {
      ++p;
      shape.is_float = true;
      if (is_ascii_digit(at(p))) {
        p = eat_digits(p, 10).end;
        // An exponent after a dot is read only when fraction digits came first, as in "1.0e5".
        if (at(p) == 'e' || at(p) == 'E') eat_exponent();
      }
    } else if (b == 'e' || b == 'E') {
      shape.is_float = true;
      eat_exponent();
    }
  }
  shape.end = p;
  return shape;
}

Token Lexer::number(std::size_t begin) {
  const NumberShape shape = number_shape(begin);
  if (shape.no_digits) return fail(begin, "no valid digits found for number");
  // The suffix is eaten before any check, so the error offsets below still point at the number's
  // start.
  const std::size_t end = eat_suffix(shape.end);
  if (shape.is_float) {
    if (shape.empty_exponent) return fail(begin, "expected at least one digit in exponent");
    if (shape.base == 2) return fail(begin, "binary float literal is not supported");
    if (shape.base == 8) return fail(begin, "octal float literal is not supported");
    if (shape.base == 16) return fail(begin, "hexadecimal float literal is not supported");
  } else if (shape.base == 2 || shape.base == 8) {
    // Binary and octal digits were read as decimal, so here each one is checked against the base.
    // In "0o78", '8' - '0' = 8 >= 8, so the error points at the '8'.
    for (std::size_t i = begin + 2; i < shape.digits_end; ++i) {
      const unsigned char d = at(i);
      if (d != '_' && d - '0' >= shape.base)
        return fail(i, "invalid digit for a base " + std::to_string(shape.base) + " literal");
    }
  }
  return make(TokenKind::literal, begin, end);
}

Token Lexer::lifetime_or_char(std::size_t p) {
  const std::size_t begin = p;
  ++p;
  const auto [first, first_length] = decode(p);
  // `'a'` closes after one code point and is a character; `'a` followed by anything else may be a
  // lifetime.
  const bool closed_after_one = p + first_length < m_s.size() && at(p + first_length) == '\'';
  const bool can_be_lifetime = !closed_after_one && (is_id_start(first) || is_ascii_digit(at(p)));
  if (!can_be_lifetime) return single_quoted(begin, p, Quote::chr);
  // A raw lifetime, `'r#name`.
  if (first == 'r' && at(p + 1) == '#' && is_id_start(char_at(p + 2))) {
    return make(TokenKind::lifetime, begin, eat_ident_rest(p + 2 + decode(p + 2).length));
  }
  const bool starts_with_number = is_ascii_digit(at(p));
  p = eat_ident_rest(p + first_length);
  // For `'ab'` the identifier rule reads `ab` and then finds a quote, so the text was a character
  // literal with two code points.
  if (at(p) == '\'') return fail(begin, "character literal may only contain one codepoint");
  // A digit may start the scan, as in `'1a`, but only so that this error can be reported.
  if (starts_with_number) return fail(begin, "lifetimes cannot start with a number");
  return make(TokenKind::lifetime, begin, p);
}

// Validates the escape at `p` (a backslash) and moves past it.
bool Lexer::escape(std::size_t& p, Quote quote, bool in_string) {
  const std::size_t begin = p;
  ++p;
  const unsigned char c = at(p);
  switch (c) {
    case 'n':
    case 'r':
    case 't':
    case '\\':
    case '0':
    case '\'':
    case '"':
      ++p;
      return true;
    case 'x': {
      if (!is_hex_digit(at(p + 1)) || !is_hex_digit(at(p + 2))) {
        fail(begin, "invalid hex escape");
        return false;
      }
      const int value = hex_value(at(p + 1)) * 16 + hex_value(at(p + 2));
      // "\xFF" is refused in str and char literals but accepted in byte forms and c strings.
      if (value > 0x7F && !allows_high_bytes(quote)) {
        fail(begin, "out of range hex escape");
        return false;
      }
      p += 3;
      return true;
    }
    case 'u':
      ++p;
      return unicode_escape(p, begin, quote);
    case '\n':
    case '\r':
      // Inside strings a backslash before LF or CRLF joins lines, skipping the break and the
      // blanks after it; in character literals it is an unknown escape.
      if (in_string && (c == '\n' || at(p + 1) == '\n')) {
        // A line continuation skips the line break and the following ASCII whitespace.
        while (at(p) == ' ' || at(p) == '\t' || at(p) == '\n' || at(p) == '\r') ++p;
        return true;
      }
      break;
    default:
      break;
  }
  // A backslash at the very end is not called an unknown escape; quoted then finds no closing
  // quote and reports the string as unterminated.
  if (p >= m_s.size()) return true;  // the caller reports the missing terminator
  fail(begin, "unknown character escape");
  return false;
}

// `p` is just past `\u` of the escape at `begin`.
bool Lexer::unicode_escape(std::size_t& p, std::size_t begin, Quote quote) {
  if (at(p) != '{' || at(p + 1) == '_' || at(p + 1) == '}' || !is_hex_digit(at(p + 1))) {
    fail(begin, "invalid unicode escape");
    return false;
  }
  ++p;
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (;; ++p) {
    const unsigned char d = at(p);
    if (d == '_') continue;
    if (d == '}') break;
    if (!is_hex_digit(d)) {
      fail(begin, "invalid unicode escape");
      return false;
    }
    if (++digits <= 6) value = value * 16 + static_cast<std::uint32_t>(hex_value(d));
  }
  ++p;
  if (digits > 6 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || quote == Quote::byte_str ||
      quote == Quote::byte) {
    fail(begin, "invalid unicode escape");
    return false;
  }
  return true;
}

Token Lexer::quoted(std::size_t begin, std::size_t p, Quote quote) {
  const std::size_t n = m_s.size();
  const bool unicode = allows_unicode(quote);
  for (;;) {
    p = skip_string_plain(m_s.data(), p, n, unicode);
    if (p >= n) return fail(begin, "unterminated double quote string");
    const auto c = static_cast<unsigned char>(m_s[p]);
    if (c == '"') break;
    if (c == '\\') {
      if (!escape(p, quote, true)) return error_token();
    } else if (c == '\r' && at(p + 1) != '\n') {
      return fail(p, "bare CR not allowed in string");
    } else if (c >= 0x80 && !allows_unicode(quote)) {
      return fail(p, "non-ASCII character in byte string literal");
    } else {
      ++p;
    }
  }
  // A suffix may follow the closing quote.
  return make(TokenKind::literal, begin, eat_suffix(p + 1));
}

// The closing quote of the character or byte literal whose content starts at
// `p`, found the way the compiler's lexer does; npos when there is none.
std::size_t Lexer::single_quote_close(std::size_t p) const {
  // The fast case is a single non-backslash code point followed by a quote, as in 'é'. Otherwise
  // the scan gives up at a '/', at a newline not followed by a quote, or at the end, and a
  // backslash skips the byte after it.
  const std::size_t first_length = decode(p).length;
  if (p < m_s.size() && at(p) != '\\' && at(p + first_length) == '\'' && p + first_length < m_s.size())
    return p + first_length;
  for (;;) {
    const unsigned char c = at(p);
    if (p >= m_s.size() || c == '/' || (c == '\n' && at(p + 1) != '\'')) return std::string_view::npos;
    if (c == '\'') return p;
    p += c == '\\' ? 2 : 1;
  }
}

Token Lexer::single_quoted(std::size_t begin, std::size_t p, Quote quote) {
  // Find the end first, then check the content.
  const std::size_t content = p;
  // The end is found before the content is checked, so an unterminated literal is reported as such
  // rather than as bad content.
  const std::size_t close = single_quote_close(p);
  const bool byte = quote == Quote::byte;
  if (close == std::string_view::npos)
    return fail(begin, byte ? "unterminated byte constant" : "unterminated character literal");
  p = content;
  if (p == close) return fail(begin, byte ? "empty byte literal" : "empty character literal");
  if (at(p) == '\\') {
    if (!escape(p, quote, false)) return error_token();
  } else {
    const auto [c, length] = decode(p);
    // Content like `'''`: the fast case closes on the second quote, and the first one is refused
    // here because it must be escaped.
    if (c == '\n' || c == '\t' || c == '\'' || c == '\r')
      return fail(begin, byte ? "byte constant must be escaped" : "character constant must be escaped");
    if (c >= 0x80 && byte) return fail(p, "non-ASCII character in byte literal");
    p += length;
  }
  // Content such as b'ab' leaves one byte before the closing quote.
  if (p != close)
    return fail(begin,
                byte ? "byte literal may only contain one byte" : "character literal may only contain one codepoint");
  return make(TokenKind::literal, begin, eat_suffix(close + 1));
}

// The content ends at the first '"' followed by as many hashes as opened it. In r##"a"#b"## the
// inner "# has one hash too few, so the scan goes on to "##.
Token Lexer::raw_string(std::size_t begin, std::size_t p, Quote quote) {
  std::size_t hashes = 0;
  while (at(p) == '#') ++p, ++hashes;
  // "r#" or "r##" at the end of the text is refused here.
  if (at(p) != '"' || p >= m_s.size()) return fail(begin, "invalid raw string delimiter");
  if (hashes > 255) return fail(begin, "too many `#` symbols in raw string delimiter");
  const std::size_t content = ++p;
  for (;;) {
    const std::size_t quote_pos = m_s.find('"', p);
    if (quote_pos == std::string_view::npos) return fail(begin, "unterminated raw string");
    std::size_t q = quote_pos + 1;
    std::size_t closing = 0;
    while (closing < hashes && at(q) == '#') ++q, ++closing;
    if (closing == hashes) {
      for (std::size_t i = content; i < quote_pos; ++i) {
        const auto c = static_cast<unsigned char>(m_s[i]);
        // i + 1 is at most quote_pos, so the lookahead stays in the text.
        if (c == '\r' && m_s[i + 1] != '\n') return fail(i, "bare CR not allowed in raw string");
        // Raw c strings accept non-ASCII bytes; only raw byte strings refuse them.
        if (c >= 0x80 && quote == Quote::byte_str) return fail(i, "non-ASCII character in raw byte string literal");
      }
      return make(TokenKind::literal, begin, eat_suffix(q));
    }
    p = quote_pos + 1;
  }
}

// Counts forward from the last offset asked, so callers must ask in non-decreasing order; a
// smaller offset returns the last position unchanged. Columns count code points, since UTF-8
// continuation bytes (10xxxxxx) are skipped: "é" is two bytes but one column. Offsets past the end
// are clamped to it.
SourcePosition PositionCounter::at(std::size_t offset) {
  offset = std::min(offset, m_s.size());
  for (; m_offset < offset; ++m_offset) {
    const auto b = static_cast<unsigned char>(m_s[m_offset]);
    if (b == '\n') {
      ++m_position.line;
      m_position.column = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++m_position.column;
    }
  }
  return m_position;
}

std::string position_text(std::string_view source, std::size_t offset) {
  // A byte order mark is no column: counting starts after it, as for uses.
  const SourcePosition position = PositionCounter(source, source.starts_with("\xEF\xBB\xBF") ? 3 : 0).at(offset);
  return " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

std::vector<std::size_t> token_starts(std::string_view source) {
  std::vector<std::size_t> starts;
  Lexer lexer(source);
  // If start fails there are no starts. After a later error, the starts up to that point are kept,
  // and doc comments are included.
  if (!lexer.start()) return starts;
  for (Token t = lexer.next(); t.kind != TokenKind::eof && t.kind != TokenKind::error; t = lexer.next()) {
    starts.push_back(t.begin);
  }
  return starts;
}

}  // namespace quillmark::rust_syntax
