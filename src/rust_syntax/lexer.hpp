#pragma once

// The lexer of the Rust reader: tokens over the bytes of one source file.
// Internal to rust_syntax; the parser and the public token helpers use it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rust_syntax/rust_syntax.hpp"
#include "util/utf8.hpp"

namespace quillmark::rust_syntax {

// What the decoder gives past the end and for a byte that is not UTF-8.
constexpr char32_t k_invalid = util::k_ill_formed;

enum class TokenKind : std::uint8_t {
  eof,
  ident,
  raw_ident,
  lifetime,
  literal,
  punct,
  open,
  close,
  outer_doc,
  inner_doc,
  error,
};

// Codes of the glued punctuation the parser needs; every other punctuation
// character is a token of its own.
constexpr char k_path_sep = 'P';   // ::
constexpr char k_arrow = 'A';      // ->
constexpr char k_fat_arrow = 'F';  // =>

struct Token {
  TokenKind kind = TokenKind::eof;
  char ch = 0;  // punct code or delimiter character
  std::size_t begin = 0;
  std::size_t end = 0;
};

inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Indexed by any byte; false for every byte >= 0x80.
constexpr std::array<bool, 256> make_ascii_ident_continue() {
  std::array<bool, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
  t['_'] = true;
  return t;
}
inline constexpr std::array<bool, 256> k_ascii_ident_continue = make_ascii_ident_continue();

// Byte scans of the hot paths, sixteen bytes at a time where SSE2 is there.
// Each returns the first position in [p, n) whose byte does not belong to the
// run, or n.
#if defined(__SSE2__)
inline unsigned mismatch_mask(__m128i matches) { return ~static_cast<unsigned>(_mm_movemask_epi8(matches)) & 0xFFFF; }
#endif

// Runs of ASCII identifier characters [A-Za-z0-9_].
inline std::size_t skip_ascii_ident(const char* s, std::size_t p, std::size_t n) {
#if defined(__SSE2__)
  while (p + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    // Signed compares: bytes >= 0x80 are negative and match nothing.
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i underscore = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    const unsigned mask = mismatch_mask(_mm_or_si128(_mm_or_si128(letter, digit), underscore));
    if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(mask));
    p += 16;
  }
#endif
  while (p < n && k_ascii_ident_continue[static_cast<unsigned char>(s[p])]) ++p;
  return p;
}

// Runs of ' ', '\n', '\t' and '\r'.
inline std::size_t skip_blank(const char* s, std::size_t p, std::size_t n) {
#if defined(__SSE2__)
  while (p + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i blank =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    const unsigned mask = mismatch_mask(blank);
    if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(mask));
    p += 16;
  }
#endif
  while (p < n && (s[p] == ' ' || s[p] == '\n' || s[p] == '\t' || s[p] == '\r')) ++p;
  return p;
}

// Runs of string content up to '"', '\\' or '\r', and, unless `unicode`, up
// to the first byte >= 0x80.
inline std::size_t skip_string_plain(const char* s, std::size_t p, std::size_t n, bool unicode) {
#if defined(__SSE2__)
  while (p + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    if (!unicode) stop = _mm_or_si128(stop, _mm_cmplt_epi8(v, _mm_setzero_si128()));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(mask));
    p += 16;
  }
#endif
  while (p < n) {
    const auto c = static_cast<unsigned char>(s[p]);
    if (c == '"' || c == '\\' || c == '\r' || (c >= 0x80 && !unicode)) break;
    ++p;
  }
  return p;
}

// What a quoted literal may contain.
enum class Quote : std::uint8_t { str, byte_str, c_str, chr, byte };

class Lexer {
 public:
  explicit Lexer(std::string_view source) : m_s(source) {}

  // Skips a byte order mark, a shebang line and a frontmatter block.
  // Returns false (with the error set) for a malformed frontmatter.
  bool start();

  // The next token; eof and error are repeated on every later call. The
  // common tokens (identifiers, punctuation after plain whitespace) are
  // lexed inline; everything else goes through next_full.
  [[gnu::always_inline]] Token next() {
    const std::size_t n = m_s.size();
    const char* s = m_s.data();
    std::size_t p = m_pos;
    if (p < n && (s[p] == ' ' || s[p] == '\n' || s[p] == '\t' || s[p] == '\r')) p = skip_blank(s, p + 1, n);
    if (p < n && !m_failed) {
      const auto c = static_cast<unsigned char>(s[p]);
      const bool prefix = (c == 'r' || c == 'b' || c == 'c') && p + 1 < n &&
                          (s[p + 1] == '#' || s[p + 1] == '"' || s[p + 1] == '\'' || s[p + 1] == 'r');
      if (k_ascii_ident_continue[c] && !is_ascii_digit(c) && !prefix) {
        const std::size_t end = skip_ascii_ident(s, p + 1, n);
        if (end >= n || static_cast<unsigned char>(s[end]) < 0x80) return make(TokenKind::ident, p, end);
      } else if (c == '(' || c == '[' || c == '{') {
        return make(TokenKind::open, p, p + 1, static_cast<char>(c));
      } else if (c == ')' || c == ']' || c == '}') {
        return make(TokenKind::close, p, p + 1, static_cast<char>(c));
      } else if (c == ';' || c == ',' || c == '.' || c == '&' || c == '<' || c == '>' || c == '!' || c == '*' ||
                 c == '+' || c == '|' || c == '#' || c == '?' || c == '@' || c == '$') {
        return make(TokenKind::punct, p, p + 1, static_cast<char>(c));
      } else if (c == ':' && p + 1 < n && s[p + 1] == ':') {
        return make(TokenKind::punct, p, p + 2, k_path_sep);
      }
    }
    m_pos = p;
    return next_full();
  }

  std::string_view text(const Token& t) const { return m_s.substr(t.begin, t.end - t.begin); }
  const std::string& error_message() const { return m_error; }
  std::size_t error_offset() const { return m_error_offset; }

 private:
  // A comment skipped by next_full: where it ends, and whether it is a doc
  // comment (a token) or a plain one (eof).
  struct Comment {
    std::size_t end = 0;
    TokenKind doc = TokenKind::eof;
  };
  // The parts of a numeric literal up to its suffix, before the checks.
  struct NumberShape {
    int base = 10;
    bool no_digits = false;  // `0x` and the like
    std::size_t digits_end = 0;
    bool is_float = false;
    bool empty_exponent = false;
    std::size_t end = 0;
  };
  struct Digits {
    std::size_t end = 0;
    bool any = false;
  };

  unsigned char at(std::size_t p) const { return p < m_s.size() ? static_cast<unsigned char>(m_s[p]) : 0; }
  // The character at `p`; k_invalid with length 1 past the end and at a byte
  // that is not UTF-8, where the lexer stops.
  util::DecodedChar decode(std::size_t p) const {
    if (p >= m_s.size()) return {k_invalid, 1};
    const util::DecodedChar c = util::decode_utf8(m_s, p);
    return c.value == k_invalid ? util::DecodedChar{k_invalid, 1} : c;
  }
  char32_t char_at(std::size_t p) const { return decode(p).value; }
  Token make(TokenKind kind, std::size_t begin, std::size_t end, char ch = 0) {
    m_pos = end;
    return Token{kind, ch, begin, end};
  }
  Token error_token() const { return Token{TokenKind::error, 0, m_error_offset, m_error_offset}; }
  // Out of line: keeps the error texts out of the hot paths.
  [[gnu::noinline, gnu::cold]] Token fail(std::size_t offset, std::string_view message);

  [[gnu::noinline]] Token next_full();
  std::size_t skip_whitespace(std::size_t p) const;
  Comment line_comment(std::size_t p);
  Comment block_comment(std::size_t p);
  Token token_at(std::size_t p);
  std::size_t eat_ident_rest(std::size_t p) const;
  std::size_t eat_suffix(std::size_t p) const;
  bool frontmatter(std::size_t p);
  Token identifier_or_literal(std::size_t p);
  Digits eat_digits(std::size_t p, int base) const;
  NumberShape number_shape(std::size_t p) const;
  Token number(std::size_t p);
  Token lifetime_or_char(std::size_t p);
  Token quoted(std::size_t begin, std::size_t p, Quote quote);
  std::size_t single_quote_close(std::size_t p) const;
  Token single_quoted(std::size_t begin, std::size_t p, Quote quote);
  Token raw_string(std::size_t begin, std::size_t p, Quote quote);
  bool escape(std::size_t& p, Quote quote, bool in_string);
  bool unicode_escape(std::size_t& p, std::size_t begin, Quote quote);

  std::string_view m_s;
  std::size_t m_pos = 0;
  bool m_failed = false;
  std::string m_error;
  std::size_t m_error_offset = 0;
};

// Strict and reserved keywords of every edition; they cannot name anything.
// Keywords of later editions only (`async`, `await`, `dyn`, `try`, `gen`)
// are identifiers in earlier ones, so they are accepted as names.
inline bool is_reserved(std::string_view w) {
  static constexpr std::string_view k_words[] = {
      "_",      "Self",   "abstract", "as",     "become",  "box",    "break", "const", "continue", "crate",
      "do",     "else",   "enum",     "extern", "false",   "final",  "fn",    "for",   "if",       "impl",
      "in",     "let",    "loop",     "macro",  "match",   "mod",    "move",  "mut",   "override", "priv",
      "pub",    "ref",    "return",   "self",   "static",  "struct", "super", "trait", "true",     "type",
      "typeof", "unsafe", "unsized",  "use",    "virtual", "where",  "while", "yield"};
  if (w.empty() || w.size() > 8) return false;
  for (std::string_view k : k_words)
    if (k == w) return true;
  return false;
}

// The keywords that may start a path.
inline bool is_path_keyword(std::string_view w) { return w == "self" || w == "super" || w == "crate" || w == "Self"; }

// Lines and columns of byte offsets visited in increasing order, in one pass
// over the text: lines end at `\n`, columns count scalar values.
class PositionCounter {
 public:
  // Counting starts at `start`: past a byte order mark, which is no column.
  explicit PositionCounter(std::string_view source, std::size_t start = 0) : m_s(source), m_offset(start) {}
  // `offset` is at least every offset asked before.
  SourcePosition at(std::size_t offset);

 private:
  std::string_view m_s;
  std::size_t m_offset;
  SourcePosition m_position{1, 1};
};

// " at line <l> column <c>", as the errors end.
std::string position_text(std::string_view source, std::size_t offset);

}  // namespace quillmark::rust_syntax
