/*
 * Turns Rust source bytes into tokens and walks the item level of those tokens, returning one Item
 * per top-level item. Lexer::start must run first, to skip a byte order mark, a shebang line and a
 * frontmatter block; after that, each call to Lexer::next yields one token, using an inline fast
 * path for identifiers and plain punctuation and falling back to next_full for everything else.
 * Parser pulls tokens through an eight-slot ring buffer, so it can look ahead before it consumes.
 * run loops over attributes and items, keeping a stack of the inline modules that are open, and
 * records the tree of each top-level `use`. The lexer and the parser each keep only their first
 * error; once the lexer fails, it returns an error token on every later call. token_starts runs
 * the lexer on its own.
 */
#include "rust_syntax/rust_syntax.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rust_syntax/unicode_tables.hpp"

// A hand-written lexer over the bytes plus a parser of the item level. Item
// bodies (function bodies, impl and trait blocks, struct fields, expressions,
// macro arguments) are skipped as balanced token trees: only the structure
// that decides where an item ends is parsed. Nesting is tracked with explicit
// stacks, so no input can drive the recursion deep.

namespace quillmark::rust_syntax {
namespace {

// Returned by decode for any malformed sequence. It lies above 0x10FFFF, so it never equals a real
// code point, and the classifiers test for it before they consult the non-ASCII tables.
constexpr char32_t k_invalid = 0xFFFFFFFF;
// Limits the depth that use_tree counts: the root is 1 and each child slot adds one. For example,
// `a::b::c` reaches depth 3, and siblings in a group reuse the depth of that group.
constexpr std::size_t k_max_use_depth = 256;

// eof and error end a token stream, and the lexer repeats them on every later call. Plain comments
// produce no token at all, while doc comments become outer_doc or inner_doc.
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
// Letters serve as codes for glued punctuation because the lexer never emits a letter as a single
// punct character, so the codes cannot collide with real symbols.
constexpr char k_arrow = 'A';      // ->
constexpr char k_fat_arrow = 'F';  // =>

// begin and end form a half-open byte range into the source, and Parser::text slices the spelling
// back out of it. ch is set only for punct, open and close tokens.
struct Token {
  TokenKind kind = TokenKind::eof;
  char ch = 0;  // punct code or delimiter character
  std::size_t begin = 0;
  std::size_t end = 0;
};

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(unsigned char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must already have checked is_hex_digit; for any other byte the value means nothing.
int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Indexed by any byte; false for every byte >= 0x80.
constexpr std::array<bool, 256> make_ascii_ident_continue() {
  // Built at compile time. Digits count here, so every caller that looks for the start of an
  // identifier must exclude digits separately.
  std::array<bool, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
  t['_'] = true;
  return t;
}
constexpr std::array<bool, 256> k_ascii_ident_continue = make_ascii_ident_continue();

// Byte scans of the hot paths, sixteen bytes at a time where SSE2 is there.
// Each returns the first position in [p, n) whose byte does not belong to the
// run, or n.
#if defined(__SSE2__)
inline unsigned mismatch_mask(__m128i matches) { return ~static_cast<unsigned>(_mm_movemask_epi8(matches)) & 0xFFFF; }
#endif

// Runs of ASCII identifier characters [A-Za-z0-9_].
inline std::size_t skip_ascii_ident(const char* s, std::size_t p, std::size_t n) {
#if defined(__SSE2__)
  // Handles whole 16-byte blocks only; the scalar loop below finishes the tail and also any input
  // shorter than 16 bytes.
  while (p + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    // Setting bit 0x20 maps 'A'–'Z' onto 'a'–'z' so that one range test covers both cases. A byte
    // lands in 'a'–'z' after the OR only if it was already a letter; for example '@' (0x40)
    // becomes 0x60, which is just below 'a'.
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    // Signed compares: bytes >= 0x80 are negative and match nothing.
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    // Compares the unfolded bytes, because folding would turn the control bytes 0x10–0x19 into the
    // digit range.
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i underscore = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    const unsigned mask = mismatch_mask(_mm_or_si128(_mm_or_si128(letter, digit), underscore));
    // ctz of the mismatch mask gives the offset of the first non-identifier byte in the block. For
    // instance, if bytes 0–4 match and byte 5 does not, the lowest set bit is 5 and p+5 is
    // returned.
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
  // Covers only the four common ASCII blanks. Vertical tab, form feed and Unicode whitespace fall
  // through to the fuller loop in next_full.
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
  // Same block scan, except that the mask marks the stop bytes directly, so no inversion is needed
  // before ctz.
  while (p + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    // Signed compare with zero: bytes 0x80 and above are negative, so this adds every high byte to
    // the stop set for literals that may not hold Unicode.
    if (!unicode) stop = _mm_or_si128(stop, _mm_cmplt_epi8(v, _mm_setzero_si128()));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(mask));
    p += 16;
  }
#endif
  while (p < n) {
    const auto c = static_cast<unsigned char>(s[p]);
    // Scalar tail with the same stop set as the vector loop, so both paths stop at the same byte.
    if (c == '"' || c == '\\' || c == '\r' || (c >= 0x80 && !unicode)) break;
    ++p;
  }
  return p;
}

// ASCII is settled without tables; non-ASCII values go to the XID_Start table only once k_invalid
// is ruled out.
bool is_id_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return c != k_invalid && is_xid_start_non_ascii(c);
}
// A value below 0x80 indexes the 256-entry table directly, so the ASCII case needs no range check.
bool is_id_continue(char32_t c) {
  if (c < 0x80) return k_ascii_ident_continue[c];
  return c != k_invalid && is_xid_continue_non_ascii(c);
}
// Identifiers that start with or contain an emoji are lexed as (invalid)
// identifiers; the compiler reports them only after parsing.
bool is_emoji(char32_t c) { return c >= 0x80 && c != k_invalid && is_emoji_non_ascii(c); }

// Pattern_White_Space.
bool is_whitespace(char32_t c) {
  // The range '\t'..'\r' takes in the five controls tab, line feed, vertical tab, form feed and
  // carriage return.
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}

// Decodes the UTF-8 sequence at `p`; `length` receives its byte count (1 for
// an invalid byte, which decodes to k_invalid).
char32_t decode(std::string_view s, std::size_t p, std::size_t& length) {
  // length is set to 1 before any early return, so a caller that advances by length always moves
  // past a bad byte.
  length = 1;
  if (p >= s.size()) return k_invalid;
  const auto b0 = static_cast<unsigned char>(s[p]);
  if (b0 < 0x80) return b0;
  std::size_t n = 0;
  char32_t c = 0;
  // The lead byte chooses the length: 110xxxxx means two bytes, 1110xxxx three, 11110xxx four. A
  // stray continuation byte or 11111xxx takes the final else and is invalid.
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    c = b0 & 0x07;
  } else {
    return k_invalid;
  }
  // A sequence cut off by the end of the input is invalid rather than read past the end.
  if (p + n > s.size()) return k_invalid;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[p + i]);
    if ((b & 0xC0) != 0x80) return k_invalid;
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values above 0x10FFFF and surrogates. For example, C0 80 assembles to
  // 0 with n=2, below the two-byte minimum 0x80, so it is reported invalid with length 1.
  if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF))
    return k_invalid;
  // The byte count is stored only on success, so invalid input keeps the length of 1 set above.
  length = n;
  return c;
}

// What a quoted literal may contain.
enum class Quote : std::uint8_t { str, byte_str, c_str, chr, byte };

// str, c_str and chr literals may contain non-ASCII characters as written.
bool allows_unicode(Quote q) { return q == Quote::str || q == Quote::c_str || q == Quote::chr; }
// byte_str, c_str and byte literals may use `\x` escapes above 0x7F. c_str is the one kind in both
// sets.
bool allows_high_bytes(Quote q) { return q == Quote::byte_str || q == Quote::c_str || q == Quote::byte; }

// Builds an uppercase hexadecimal name of at least four digits: 0x3B1 gives "U+03B1", and 0 gives
// "U+0000".
std::string code_point_name(char32_t c) {
  static constexpr char k_digits[] = "0123456789ABCDEF";
  std::string hex;
  // Prepends one nibble at a time and keeps going while bits remain or fewer than four digits
  // exist, which pads short values with zeros.
  for (char32_t v = c; v != 0 || hex.size() < 4; v >>= 4) hex.insert(hex.begin(), k_digits[v & 0xF]);
  return "U+" + hex;
}

// m_pos is the only cursor. After fail, m_failed is set and m_pos sits at the end, so every later
// call yields the same error token.
class Lexer {
 public:
  // Holds only a view, so the source text must outlive the lexer.
  explicit Lexer(std::string_view source) : m_s(source) {}

  // Skips a byte order mark, a shebang line and a frontmatter block.
  // Returns false (with the error set) for a malformed frontmatter.
  bool start();

  // The next token; eof and error are repeated on every later call. The
  // common tokens (identifiers, punctuation after plain whitespace) are
  // lexed inline; everything else goes through next_full.
  [[gnu::always_inline]] Token next() {
    // Before this returns, m_pos is either at the end of the token it made or at the place where
    // next_full takes over.
    const std::size_t n = m_s.size();
    const char* s = m_s.data();
    std::size_t p = m_pos;
    // s[p] is already known to be blank, so the bulk scan starts one byte later.
    if (p < n && (s[p] == ' ' || s[p] == '\n' || s[p] == '\t' || s[p] == '\r')) p = skip_blank(s, p + 1, n);
    // Once the lexer has failed, the fast path is bypassed, so next_full can keep repeating the
    // error token.
    if (p < n && !m_failed) {
      const auto c = static_cast<unsigned char>(s[p]);
      // A word starting with r, b or c followed by `#`, `"`, `'` or `r` might be a raw identifier
      // or a prefixed literal, such as `r#x`, `b"…"` or `cr"…"`. It goes to the slow path, which
      // still lexes plain words such as `break` as identifiers.
      const bool prefix = (c == 'r' || c == 'b' || c == 'c') && p + 1 < n &&
                          (s[p + 1] == '#' || s[p + 1] == '"' || s[p + 1] == '\'' || s[p + 1] == 'r');
      if (k_ascii_ident_continue[c] && !is_ascii_digit(c) && !prefix) {
        const std::size_t end = skip_ascii_ident(s, p + 1, n);
        // The token is accepted only if the ASCII run ends at the end of input or at an ASCII
        // byte. For a word such as `naïve`, the non-ASCII byte means the identifier may continue,
        // so control falls through and next_full lexes the word again from its start.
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
    // Keeps the position after the skipped blanks, so next_full does not scan them again.
    m_pos = p;
    return next_full();
  }

  std::string_view text(const Token& t) const { return m_s.substr(t.begin, t.end - t.begin); }
  const std::string& error_message() const { return m_error; }
  std::size_t error_offset() const { return m_error_offset; }

 private:
  // Returns 0 past the end, so lookahead never reads out of bounds. Code that must tell a real NUL
  // byte from the end also compares against the size.
  unsigned char at(std::size_t p) const { return p < m_s.size() ? static_cast<unsigned char>(m_s[p]) : 0; }
  // Past the end, decode yields k_invalid, which every classifier rejects.
  char32_t char_at(std::size_t p) const {
    std::size_t length = 0;
    return decode(m_s, p, length);
  }
  // Every token producer returns through make or fail, so m_pos always follows the last token
  // emitted.
  Token make(TokenKind kind, std::size_t begin, std::size_t end, char ch = 0) {
    m_pos = end;
    return Token{kind, ch, begin, end};
  }
  // Out of line: keeps the error texts out of the hot paths.
  [[gnu::noinline, gnu::cold]] Token fail(std::size_t offset, std::string_view message) {
    // The error token has zero width at the error offset. Moving m_pos to the end makes next()
    // fall into next_full, which repeats the error.
    m_failed = true;
    m_error = message;
    m_error_offset = offset;
    m_pos = m_s.size();
    return Token{TokenKind::error, 0, offset, offset};
  }

  // Kept out of line so the inline next() stays small.
  [[gnu::noinline]] Token next_full();
  std::size_t eat_ident_rest(std::size_t p) const;
  std::size_t eat_suffix(std::size_t p) const;
  bool frontmatter(std::size_t p);
  Token identifier_or_literal(std::size_t p);
  Token number(std::size_t p);
  Token lifetime_or_char(std::size_t p);
  Token quoted(std::size_t begin, std::size_t p, Quote quote);
  Token single_quoted(std::size_t begin, std::size_t p, Quote quote);
  Token raw_string(std::size_t begin, std::size_t p, Quote quote);
  bool escape(std::size_t& p, Quote quote, bool in_string);

  std::string_view m_s;
  std::size_t m_pos = 0;
  bool m_failed = false;
  std::string m_error;
  std::size_t m_error_offset = 0;
};

bool Lexer::start() {
  // Skips the three-byte UTF-8 byte order mark.
  if (m_s.starts_with("\xEF\xBB\xBF")) m_pos = 3;
  // `#!` starts a shebang line unless the next token (after whitespace and
  // plain comments) is `[`, which makes it an inner attribute.
  if (m_s.substr(m_pos).starts_with("#!")) {
    // A second lexer over the same text probes the first token after `#!`, skipping whitespace and
    // comments as usual. `#![allow(x)]` shows `[`, so it stays an attribute; `#! run` shows an
    // identifier, so the whole line is skipped.
    Lexer probe(m_s);
    probe.m_pos = m_pos + 2;
    const Token t = probe.next();
    if (!(t.kind == TokenKind::open && t.ch == '[')) {
      // Stops at the newline itself and leaves it to be lexed as whitespace.
      const std::size_t nl = m_s.find('\n', m_pos);
      m_pos = nl == std::string_view::npos ? m_s.size() : nl;
    }
  }
  // A frontmatter block (`---` fences) may follow, preceded only by
  // whitespace, its opening fence at the start of a line.
  std::size_t p = m_pos;
  // Any Unicode whitespace may come before a frontmatter fence.
  while (p < m_s.size()) {
    std::size_t length = 0;
    const char32_t c = decode(m_s, p, length);
    if (!is_whitespace(c)) break;
    p += length;
  }
  // The dashes must sit at the start of the scanned region or directly after a newline; `  ---`
  // after spaces on the same line is lexed as ordinary tokens instead.
  if (m_s.substr(p).starts_with("---") && (p == m_pos || m_s[p - 1] == '\n')) return frontmatter(p);
  return true;
}

// Reads an opening fence of N dashes, an optional info word and a line end, then body lines until
// one starts with at least N dashes. That line must have exactly N dashes and nothing after them
// but blanks; with an opening of `---`, a line of `----` is an invalid closing, while `--` is body
// text.
bool Lexer::frontmatter(std::size_t p) {
  const std::size_t open = p;
  std::size_t dashes = 0;
  while (at(p) == '-') ++p, ++dashes;
  // Captures p by reference, so every helper call moves the shared scan position.
  auto skip_blanks = [&] {
    while (at(p) == ' ' || at(p) == '\t') ++p;
  };
  // CR counts as a line end only when LF follows it.
  auto at_line_end = [&] { return p >= m_s.size() || at(p) == '\n' || (at(p) == '\r' && at(p + 1) == '\n'); };
  skip_blanks();
  // The info word starts like an identifier and may go on with `-` and `.` as well.
  if (is_id_start(char_at(p))) {
    std::size_t length = 0;
    decode(m_s, p, length);
    p += length;
    for (;;) {
      const char32_t c = decode(m_s, p, length);
      if (!is_id_continue(c) && c != '-' && c != '.') break;
      p += length;
    }
  }
  skip_blanks();
  // An opening fence at the very end of the input also fails, since no body or closing fence can
  // follow it.
  if (!at_line_end() || p >= m_s.size()) {
    fail(open, "invalid frontmatter opening");
    return false;
  }
  // This find cannot miss: at_line_end has just seen '\n', or '\r' followed by '\n', at p or p+1
  // within the input.
  p = m_s.find('\n', p) + 1;
  for (;;) {
    if (p >= m_s.size()) {
      fail(open, "unterminated frontmatter");
      return false;
    }
    const std::size_t line = p;
    std::size_t line_dashes = 0;
    while (at(p) == '-') ++p, ++line_dashes;
    // A line with fewer dashes than the opening is ordinary body text.
    if (line_dashes >= dashes) {
      skip_blanks();
      if (line_dashes != dashes || !at_line_end()) {
        fail(line, "invalid frontmatter closing fence");
        return false;
      }
      // The lexer resumes right after the closing fence; the line break after it is lexed as
      // whitespace.
      m_pos = p;
      return true;
    }
    const std::size_t nl = m_s.find('\n', p);
    const std::size_t end = nl == std::string_view::npos ? m_s.size() : nl;
    // Inside body lines, a CR is allowed only as the last byte before the line end.
    for (std::size_t i = p; i < end; ++i) {
      if (m_s[i] == '\r' && i + 1 != end) {
        fail(i, "bare CR not allowed in frontmatter");
        return false;
      }
    }
    // A last line without a newline ends the scan at the end of input, which the next iteration
    // reports as unterminated.
    p = end == m_s.size() ? end : end + 1;
  }
}

// Accepts XID_Continue characters, emoji and U+200D (zero width joiner), so a joined emoji
// sequence stays in one token. Invalid UTF-8 decodes to k_invalid, ends the identifier, and is
// reported when the next token is lexed.
std::size_t Lexer::eat_ident_rest(std::size_t p) const {
  for (;;) {
    const unsigned char b = at(p);
    if (b < 0x80) {
      // Past the end, at() gives 0, which the table rejects, so the loop ends at the end of input
      // as well.
      if (p >= m_s.size() || !k_ascii_ident_continue[b]) return p;
      ++p;
      continue;
    }
    std::size_t length = 0;
    const char32_t c = decode(m_s, p, length);
    if (is_id_continue(c) || is_emoji(c) || c == 0x200D) {
      p += length;
      continue;
    }
    return p;
  }
}

// A suffix is an identifier right after a literal, such as `u8` in `1u8`. Without an identifier
// start, the literal ends where it is.
std::size_t Lexer::eat_suffix(std::size_t p) const {
  std::size_t length = 0;
  const char32_t c = decode(m_s, p, length);
  if (p >= m_s.size() || !is_id_start(c)) return p;
  return eat_ident_rest(p + length);
}

Token Lexer::next_full() {
  // Repeats the recorded error rather than lexing past it.
  if (m_failed) return Token{TokenKind::error, 0, m_error_offset, m_error_offset};
  const std::size_t n = m_s.size();
  const char* s = m_s.data();
  std::size_t p = m_pos;
  for (;;) {
    if (p >= n) return make(TokenKind::eof, n, n);
    const auto c = static_cast<unsigned char>(s[p]);
    // The slow path's whitespace includes vertical tab and form feed, which the fast path's blank
    // set leaves out.
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      p = skip_blank(s, p + 1, n);
      continue;
    }
    // `//!` is an inner doc comment; `///` is an outer one unless a fourth slash follows. Any
    // other line comment is skipped and the loop continues.
    if (c == '/' && p + 1 < n && s[p + 1] == '/') {
      const std::size_t begin = p;
      const void* nl = std::memchr(s + p, '\n', n - p);
      const std::size_t end = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - s) : n;
      // eof here means a plain comment: no doc token is emitted for it.
      TokenKind doc = TokenKind::eof;
      if (at(p + 2) == '!')
        doc = TokenKind::inner_doc;
      else if (at(p + 2) == '/' && at(p + 3) != '/')
        doc = TokenKind::outer_doc;
      p = end;
      if (doc == TokenKind::eof) continue;
      // A doc line may hold one CR only, just before its newline. Because memchr finds the first
      // CR, a CR elsewhere, or any CR on a last line without a newline, is an error.
      if (const void* cr = std::memchr(s + begin, '\r', end - begin)) {
        const auto i = static_cast<std::size_t>(static_cast<const char*>(cr) - s);
        if (i + 1 != end || end == n) return fail(i, "bare CR not allowed in doc comment");
      }
      return make(doc, begin, end);
    }
    if (c == '/' && p + 1 < n && s[p + 1] == '*') {
      const std::size_t begin = p;
      TokenKind doc = TokenKind::eof;
      if (at(p + 2) == '!')
        doc = TokenKind::inner_doc;
      else if (at(p + 2) == '*' && at(p + 3) != '*' && at(p + 3) != '/')
        doc = TokenKind::outer_doc;
      p += 2;
      std::size_t depth = 1;
      while (depth > 0) {
        if (p >= n) return fail(begin, "unterminated block comment");
        const char b = s[p];
        if (b == '/' && p + 1 < n && s[p + 1] == '*') {
          ++depth;
          p += 2;
        } else if (b == '*' && p + 1 < n && s[p + 1] == '/') {
          --depth;
          p += 2;
        } else {
          // The rule on bare CR applies only to doc comments; plain block comments may contain any
          // bytes.
          if (b == '\r' && doc != TokenKind::eof && (p + 1 >= n || s[p + 1] != '\n'))
            return fail(p, "bare CR not allowed in doc comment");
          ++p;
        }
      }
      // Plain block comments produce no token, so the scan goes on to the next token.
      if (doc == TokenKind::eof) continue;
      return make(doc, begin, p);
    }
    // Non-ASCII whitespace such as U+2028 is skipped like blanks; any other non-ASCII start goes
    // to identifier_or_literal.
    if (c >= 0x80) {
      std::size_t length = 0;
      const char32_t u = decode(m_s, p, length);
      if (is_whitespace(u)) {
        p += length;
        continue;
      }
    }
    break;
  }
  // Set before dispatch, since helpers such as number() and quoted() read from their argument and
  // move m_pos only through make or fail.
  m_pos = p;
  const auto c = static_cast<unsigned char>(s[p]);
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
    // A lone slash: comment openers were handled in the loop above.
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
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  // The same prefix test as the fast path, so a word that might be a prefixed literal or raw
  // identifier always reaches identifier_or_literal.
  if (letter && !((c == 'r' || c == 'b' || c == 'c') && p + 1 < n &&
                  (s[p + 1] == '#' || s[p + 1] == '"' || s[p + 1] == '\'' || s[p + 1] == 'r'))) {
    std::size_t end = skip_ascii_ident(s, p + 1, n);
    // An ASCII run that meets a non-ASCII byte continues through Unicode identifier characters.
    if (end < n && static_cast<unsigned char>(s[end]) >= 0x80) end = eat_ident_rest(end);
    return make(TokenKind::ident, p, end);
  }
  // Left over: prefixed words, identifiers that start with non-ASCII characters, and bytes that
  // cannot start a token.
  return identifier_or_literal(p);
}

Token Lexer::identifier_or_literal(std::size_t p) {
  const std::size_t begin = p;
  const unsigned char c = at(p);
  // `r#` followed by an identifier start is a raw identifier such as `r#type`.
  if (c == 'r' && at(p + 1) == '#' && is_id_start(char_at(p + 2))) {
    std::size_t length = 0;
    decode(m_s, p + 2, length);
    const std::size_t end = eat_ident_rest(p + 2 + length);
    const std::string_view name = m_s.substr(p + 2, end - p - 2);
    // These names stay keywords even when raw, so `r#self` is an error.
    if (name == "_" || name == "self" || name == "super" || name == "crate" || name == "Self")
      return fail(begin, "`" + std::string(name) + "` cannot be a raw identifier");
    return make(TokenKind::raw_ident, begin, end);
  }
  // `r"` or an `r#` not followed by an identifier start opens a raw string, for example `r#"a"#`.
  if (c == 'r' && (at(p + 1) == '#' || at(p + 1) == '"')) return raw_string(begin, p + 1, Quote::str);
  if (c == 'b' || c == 'c') {
    const bool byte = c == 'b';
    // `b'x'` is a byte literal. `c'` has no literal form here, so `c` falls through as an
    // identifier and the quote is lexed as a separate token.
    if (byte && at(p + 1) == '\'') return single_quoted(begin, p + 2, Quote::byte);
    if (at(p + 1) == '"') return quoted(begin, p + 2, byte ? Quote::byte_str : Quote::c_str);
    // `br"…"` and `cr#"…"#`: raw byte strings and raw C strings.
    if (at(p + 1) == 'r' && (at(p + 2) == '"' || at(p + 2) == '#'))
      return raw_string(begin, p + 2, byte ? Quote::byte_str : Quote::c_str);
  }
  std::size_t length = 0;
  const char32_t u = decode(m_s, p, length);
  // Ordinary words such as `break` and `crate` land here, because their second letter is `r`.
  if (is_id_start(u) || is_emoji(u)) return make(TokenKind::ident, begin, eat_ident_rest(p + length));
  if (u == k_invalid) return fail(begin, "invalid UTF-8");
  return fail(begin, "unknown start of token " + code_point_name(u));
}

Token Lexer::number(std::size_t p) {
  const std::size_t begin = p;
  // The first digit is consumed here; p now points at the byte after it.
  const unsigned char first = at(p++);
  int base = 10;
  auto eat_decimal = [&] {
    bool digits = false;
    for (;;) {
      const unsigned char b = at(p);
      if (b == '_') {
        ++p;
      } else if (is_ascii_digit(b)) {
        digits = true;
        ++p;
      } else {
        return digits;
      }
    }
  };
  auto eat_hex = [&] {
    bool digits = false;
    for (;;) {
      const unsigned char b = at(p);
      if (b == '_') {
        ++p;
      } else if (is_hex_digit(b)) {
        digits = true;
        ++p;
      } else {
        return digits;
      }
    }
  };
  bool empty = false;
  bool plain_zero = false;
  if (first == '0') {
    const unsigned char b = at(p);
    // Binary and octal digits are read with the decimal reader, so `0b12` is consumed whole and
    // its bad digit is reported by the check further down.
    if (b == 'b' || b == 'o') {
      base = b == 'b' ? 2 : 8;
      ++p;
      empty = !eat_decimal();
    } else if (b == 'x') {
      base = 16;
      ++p;
      empty = !eat_hex();
    } else if (is_ascii_digit(b) || b == '_') {
      eat_decimal();
    } else if (b != '.' && b != 'e' && b != 'E') {
      plain_zero = true;
    }
  } else {
    eat_decimal();
  }
  // A base prefix with no digit, such as `0x` or `0b_`, is an error; underscores alone do not
  // count as digits.
  if (empty) return fail(begin, "no valid digits found for number");
  // Remembers where the digits end, so the base check below covers the digits and leaves out any
  // suffix.
  const std::size_t digits_end = p;
  bool is_float = false;
  bool empty_exponent = false;
  auto eat_exponent = [&] {
    ++p;
    if (at(p) == '+' || at(p) == '-') ++p;
    empty_exponent = !eat_decimal();
  };
  if (!plain_zero) {
    const unsigned char b = at(p);
    // A dot starts a fraction only if neither a dot nor an identifier start follows it. So `1..2`
    // keeps `1` as an integer before a range, `1.foo()` stays a method call, and `1.` alone is a
    // float.
    if (b == '.' && at(p + 1) != '.' && !is_id_start(char_at(p + 1))) {
      ++p;
      is_float = true;
      // Digits after the dot are optional, and an exponent is read only after fraction digits.
      if (is_ascii_digit(at(p))) {
        eat_decimal();
        if (at(p) == 'e' || at(p) == 'E') eat_exponent();
      }
    } else if (b == 'e' || b == 'E') {
      is_float = true;
      eat_exponent();
    }
  }
  // The suffix follows the digits, fraction or exponent, as in `2.5f32`.
  const std::size_t end = eat_suffix(p);
  if (is_float) {
    if (empty_exponent) return fail(begin, "expected at least one digit in exponent");
    if (base == 2) return fail(begin, "binary float literal is not supported");
    if (base == 8) return fail(begin, "octal float literal is not supported");
    if (base == 16) return fail(begin, "hexadecimal float literal is not supported");
  } else if (base == 2 || base == 8) {
    // Starts after the two-byte prefix and reports the offset of the first bad digit. In `0b102`,
    // d - '0' is 2 for the '2', which is at least 2, so the error points there.
    for (std::size_t i = begin + 2; i < digits_end; ++i) {
      const unsigned char d = at(i);
      if (d != '_' && d - '0' >= base) return fail(i, "invalid digit for a base " + std::to_string(base) + " literal");
    }
  }
  return make(TokenKind::literal, begin, end);
}

// `'a'` closes after one character, so it is a character; `'a` is a lifetime; `'\n'` starts with a
// backslash, which cannot start a lifetime, so it is a character.
Token Lexer::lifetime_or_char(std::size_t p) {
  const std::size_t begin = p;
  ++p;
  std::size_t first_length = 0;
  const char32_t first = decode(m_s, p, first_length);
  // Checks for a quote right after the first code point without reading past the end.
  const bool closed_after_one = p + first_length < m_s.size() && at(p + first_length) == '\'';
  // A digit start is allowed here only so that a clear error can be reported for it below.
  const bool can_be_lifetime = !closed_after_one && (is_id_start(first) || is_ascii_digit(at(p)));
  if (!can_be_lifetime) return single_quoted(begin, p, Quote::chr);
  // `'r#name` is a raw lifetime.
  if (first == 'r' && at(p + 1) == '#' && is_id_start(char_at(p + 2))) {
    std::size_t length = 0;
    decode(m_s, p + 2, length);
    return make(TokenKind::lifetime, begin, eat_ident_rest(p + 2 + length));
  }
  const bool starts_with_number = is_ascii_digit(at(p));
  p = eat_ident_rest(p + first_length);
  // A quote after several identifier characters, as in `'ab'`, means a character literal with more
  // than one code point.
  if (at(p) == '\'') return fail(begin, "character literal may only contain one codepoint");
  if (starts_with_number) return fail(begin, "lifetimes cannot start with a number");
  return make(TokenKind::lifetime, begin, p);
}

// Validates the escape at `p` (a backslash) and moves past it.
bool Lexer::escape(std::size_t& p, Quote quote, bool in_string) {
  // On entry, p is at the backslash; on success it is past the whole escape. Every failure is
  // recorded with fail at the backslash.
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
      // `\x` needs exactly two hex digits.
      if (!is_hex_digit(at(p + 1)) || !is_hex_digit(at(p + 2))) {
        fail(begin, "invalid hex escape");
        return false;
      }
      const int value = hex_value(at(p + 1)) * 16 + hex_value(at(p + 2));
      // `"\xFF"` fails in a plain string but is accepted in `b"\xFF"` or `c"\xFF"`.
      if (value > 0x7F && !allows_high_bytes(quote)) {
        fail(begin, "out of range hex escape");
        return false;
      }
      p += 3;
      return true;
    }
    case 'u': {
      ++p;
      if (at(p) != '{' || at(p + 1) == '_' || at(p + 1) == '}' || !is_hex_digit(at(p + 1))) {
        fail(begin, "invalid unicode escape");
        return false;
      }
      ++p;
      std::uint32_t value = 0;
      std::size_t digits = 0;
      for (;; ++p) {
        const unsigned char d = at(p);
        // Underscores may separate digits and are not counted.
        if (d == '_') continue;
        if (d == '}') break;
        if (!is_hex_digit(d)) {
          fail(begin, "invalid unicode escape");
          return false;
        }
        if (++digits <= 6) value = value * 16 + static_cast<std::uint32_t>(hex_value(d));
      }
      // Steps past the closing brace. Reaching the end of input first reads 0, which is not a hex
      // digit, so it fails inside the loop.
      ++p;
      if (digits > 6 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || quote == Quote::byte_str ||
          quote == Quote::byte) {
        fail(begin, "invalid unicode escape");
        return false;
      }
      return true;
    }
    case '\n':
    case '\r':
      // Only strings allow a backslash before a line break; a CR must be followed by LF to count.
      if (in_string && (c == '\n' || at(p + 1) == '\n')) {
        // A line continuation skips the line break and the following ASCII whitespace.
        while (at(p) == ' ' || at(p) == '\t' || at(p) == '\n' || at(p) == '\r') ++p;
        return true;
      }
      // A backslash before a line break outside a string falls through to the unknown-escape
      // error.
      break;
    default:
      break;
  }
  // A backslash at the end of input is let through, and the caller then reports the unterminated
  // literal.
  if (p >= m_s.size()) return true;  // the caller reports the missing terminator
  fail(begin, "unknown character escape");
  return false;
}

// begin is the start of the token, including any `b` or `c` prefix; p is just past the opening
// quote.
Token Lexer::quoted(std::size_t begin, std::size_t p, Quote quote) {
  const std::size_t n = m_s.size();
  const bool unicode = allows_unicode(quote);
  for (;;) {
    // Bulk-skips plain content; the loop handles only the byte where the skip stopped.
    p = skip_string_plain(m_s.data(), p, n, unicode);
    if (p >= n) return fail(begin, "unterminated double quote string");
    const auto c = static_cast<unsigned char>(m_s[p]);
    if (c == '"') break;
    if (c == '\\') {
      // escape has already recorded the error; the token is rebuilt from the stored offset.
      if (!escape(p, quote, true)) return Token{TokenKind::error, 0, m_error_offset, m_error_offset};
    } else if (c == '\r' && at(p + 1) != '\n') {
      return fail(p, "bare CR not allowed in string");
    } else if (c >= 0x80 && !allows_unicode(quote)) {
      return fail(p, "non-ASCII character in byte string literal");
    } else {
      ++p;
    }
  }
  // Any suffix starts right after the closing quote.
  return make(TokenKind::literal, begin, eat_suffix(p + 1));
}

Token Lexer::single_quoted(std::size_t begin, std::size_t p, Quote quote) {
  // Find the end the way the compiler's lexer does, then check the content.
  const std::size_t content = p;
  std::size_t first_length = 0;
  decode(m_s, p, first_length);
  std::size_t close = std::string_view::npos;
  // The common case: one code point, not a backslash, directly followed by a quote, as in `'a'` or
  // `'é'`.
  if (p < m_s.size() && at(p) != '\\' && at(p + first_length) == '\'' && p + first_length < m_s.size()) {
    close = p + first_length;
  } else {
    // Otherwise the closing quote is searched for. A backslash skips the next byte, so `'\''`
    // closes at the final quote; the search gives up at `/`, at the end of input, or at a newline
    // not followed by a quote.
    for (;;) {
      const unsigned char c = at(p);
      if (p >= m_s.size() || c == '/' || (c == '\n' && at(p + 1) != '\'')) break;
      if (c == '\'') {
        close = p;
        break;
      }
      p += c == '\\' ? 2 : 1;
    }
  }
  const bool byte = quote == Quote::byte;
  if (close == std::string_view::npos)
    return fail(begin, byte ? "unterminated byte constant" : "unterminated character literal");
  p = content;
  // `''` with nothing between the quotes.
  if (p == close) return fail(begin, byte ? "empty byte literal" : "empty character literal");
  if (at(p) == '\\') {
    if (!escape(p, quote, false)) return Token{TokenKind::error, 0, m_error_offset, m_error_offset};
  } else {
    std::size_t length = 0;
    const char32_t c = decode(m_s, p, length);
    // A raw tab, newline, CR or quote must be written as an escape.
    if (c == '\n' || c == '\t' || c == '\'' || c == '\r')
      return fail(begin, byte ? "byte constant must be escaped" : "character constant must be escaped");
    if (c >= 0x80 && byte) return fail(p, "non-ASCII character in byte literal");
    p += length;
  }
  // Anything left between the first character or escape and the close, as in `'ab'`, is an error.
  if (p != close)
    return fail(begin,
                byte ? "byte literal may only contain one byte" : "character literal may only contain one codepoint");
  return make(TokenKind::literal, begin, eat_suffix(close + 1));
}

// p is at the first `#` or the opening quote after the prefix. The string ends at the first quote
// followed by as many `#` as opened it.
Token Lexer::raw_string(std::size_t begin, std::size_t p, Quote quote) {
  std::size_t hashes = 0;
  while (at(p) == '#') ++p, ++hashes;
  // After the hashes there must be a quote; `r#x` does not open a raw string.
  if (at(p) != '"' || p >= m_s.size()) return fail(begin, "invalid raw string delimiter");
  if (hashes > 255) return fail(begin, "too many `#` symbols in raw string delimiter");
  const std::size_t content = ++p;
  for (;;) {
    // Each quote is tried as a closing one. In `r##"a"#b"##`, the `"#` after `a` has only one
    // hash, so the search continues to `"##`.
    const std::size_t quote_pos = m_s.find('"', p);
    if (quote_pos == std::string_view::npos) return fail(begin, "unterminated raw string");
    std::size_t q = quote_pos + 1;
    std::size_t closing = 0;
    while (closing < hashes && at(q) == '#') ++q, ++closing;
    if (closing == hashes) {
      // The content is validated only once the closing delimiter is known.
      for (std::size_t i = content; i < quote_pos; ++i) {
        const auto c = static_cast<unsigned char>(m_s[i]);
        // i is below quote_pos, so i+1 is still inside the text.
        if (c == '\r' && m_s[i + 1] != '\n') return fail(i, "bare CR not allowed in raw string");
        if (c >= 0x80 && quote == Quote::byte_str) return fail(i, "non-ASCII character in raw byte string literal");
      }
      // A suffix may follow the closing hashes.
      return make(TokenKind::literal, begin, eat_suffix(q));
    }
    p = quote_pos + 1;
  }
}

// Strict and reserved keywords of every edition; they cannot name anything.
// Keywords of later editions only (`async`, `await`, `dyn`, `try`, `gen`)
// are identifiers in earlier ones, so they are accepted as names.
bool is_reserved(std::string_view w) {
  // Includes `self`, `super`, `crate` and `Self`; is_path_keyword lets these back in as path
  // segments.
  static constexpr std::string_view k_words[] = {
      "_",      "Self",   "abstract", "as",     "become",  "box",    "break", "const", "continue", "crate",
      "do",     "else",   "enum",     "extern", "false",   "final",  "fn",    "for",   "if",       "impl",
      "in",     "let",    "loop",     "macro",  "match",   "mod",    "move",  "mut",   "override", "priv",
      "pub",    "ref",    "return",   "self",   "static",  "struct", "super", "trait", "true",     "type",
      "typeof", "unsafe", "unsized",  "use",    "virtual", "where",  "while", "yield"};
  // The longest words, such as `continue` and `abstract`, have eight bytes, so a longer word
  // cannot match and skips the scan.
  if (w.empty() || w.size() > 8) return false;
  for (std::string_view k : k_words)
    if (k == w) return true;
  return false;
}

// Keywords that may still appear as path segments, as in `crate::a` or `self::b`.
bool is_path_keyword(std::string_view w) { return w == "self" || w == "super" || w == "crate" || w == "Self"; }

class Parser {
 public:
  // The parser and its lexer read the same view of the source.
  explicit Parser(std::string_view source) : m_s(source), m_lexer(source) {}

  Result<std::vector<Item>> run();

 private:
  // peek(i) needs i below this: the ring holds at most eight tokens ahead.
  static constexpr std::size_t k_lookahead = 8;

  // Fills the ring lazily from the lexer. The reference points into the ring, so callers copy a
  // Token before any bump that may reuse its slot.
  const Token& peek(std::size_t i = 0) {
    while (m_count <= i) {
      m_buffer[(m_head + m_count) % k_lookahead] = m_lexer.next();
      ++m_count;
    }
    return m_buffer[(m_head + i) % k_lookahead];
  }
  // With nothing buffered, the token comes straight from the lexer without passing through the
  // ring.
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
    // `async`, `await`, `dyn`, `try` and `gen` are not reserved, so they are accepted here as
    // names.
    return t.kind == TokenKind::raw_ident || (t.kind == TokenKind::ident && !is_reserved(text(t)));
  }
  bool is_path_segment(const Token& t) const {
    return is_name(t) || (t.kind == TokenKind::ident && is_path_keyword(text(t)));
  }

  // Keeps only the first error, so later failures caused by it do not replace the original
  // message. Returning false lets callers write `return fail(…)`.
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
  enum class End { semicolon, brace };
  bool skip_header(End& end, bool* saw_eq = nullptr);
  bool skip_path();

  bool inner_attribute_follows() {
    const Token& t = peek();
    return t.kind == TokenKind::inner_doc || (is_punct(t, '#') && is_punct(peek(1), '!'));
  }
  bool attribute();

  enum class Outcome { done, module_opened };
  bool item(Outcome& outcome, UseTree* use_tree, bool& is_use);
  bool function();
  bool use_tree(UseTree& root);

  std::string_view m_s;
  Lexer m_lexer;
  std::array<Token, k_lookahead> m_buffer{};
  std::size_t m_head = 0;
  std::size_t m_count = 0;
  std::vector<Token> m_delimiters;
  std::size_t m_module_open = 0;
  bool m_failed = false;
  std::string m_error;
  std::size_t m_error_offset = 0;
};

// Longer spellings are cut to 40 bytes plus an ellipsis, and the cut backs off over continuation
// bytes so a UTF-8 character is never split.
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

std::string Parser::position(std::size_t offset) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < m_s.size(); ++i) {
    if (m_s[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset && i < m_s.size(); ++i)
    if ((static_cast<unsigned char>(m_s[i]) & 0xC0) != 0x80) ++column;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// An error token stands for a lexer failure, so the lexer's own message and offset are reported
// rather than "expected …, found …".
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
  // m_delimiters is shared; base lets a tree skipped from inside skip_generics or skip_header
  // stack on top of earlier entries and stop at its own level.
  const std::size_t base = m_delimiters.size();
  m_delimiters.push_back(open);
  while (m_delimiters.size() > base) {
    const Token t = bump();
    switch (t.kind) {
      case TokenKind::open:
        m_delimiters.push_back(t);
        break;
      case TokenKind::close: {
        // For example, in `{ (] }` the `]` meets an open `(` and is reported as mismatched.
        const char expected = m_delimiters.back().ch == '(' ? ')' : m_delimiters.back().ch == '[' ? ']' : '}';
        if (t.ch != expected) return fail(t.begin, std::string("mismatched closing delimiter `") + t.ch + "`");
        m_delimiters.pop_back();
        break;
      }
      case TokenKind::eof:
        // The unclosed delimiter reported is the innermost one still open.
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
  // Must start at a `<` the caller has only peeked at, so the first bump raises depth to 1. `->`
  // and `=>` are glued tokens and never count as `>`, while `>>` arrives as two `>`, so
  // `Vec<Vec<T>>` balances.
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
  // Stray closers, the end of input and lexer errors all stop the skip with an error.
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
bool Parser::skip_header(End& end, bool* saw_eq) {
  // angle only decides whether a `;` or `{` is at the top level; a `>` with no open `<` is
  // ignored. prev and prev2 hold the last two tokens, so that `m!{…}` in a return type is skipped
  // as a tree and does not end the header.
  std::size_t angle = 0;
  Token prev{};
  Token prev2{};
  for (;;) {
    const Token& t = peek();
    if (angle == 0) {
      if (is_punct(t, ';')) {
        bump();
        end = End::semicolon;
        return true;
      }
      if (is_open(t, '{') && !(is_punct(prev, '!') && is_path_segment(prev2))) {
        end = End::brace;
        return true;
      }
      // Only a `=` outside angle brackets counts, which lets trait_item tell an alias such as
      // `trait A = B;` from a bodiless trait.
      if (saw_eq != nullptr && is_punct(t, '=')) *saw_eq = true;
    }
    // Takes the token just peeked; a tree it opens is skipped whole.
    const Token current = bump();
    if (current.kind == TokenKind::open) {
      if (!skip_tree(current)) return false;
    } else if (current.kind == TokenKind::close || current.kind == TokenKind::eof || current.kind == TokenKind::error) {
      return unexpected(current, "`{` or `;`");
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
  // A leading `::` is allowed once, and then at least one segment is required.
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
  // A `#` is consumed before the optional `!`, so callers must already know that a doc comment or
  // `#` comes next.
  const Token t = bump();
  if (t.kind == TokenKind::outer_doc || t.kind == TokenKind::inner_doc) return true;
  if (is_punct(peek(), '!')) bump();
  const Token open = bump();
  if (!is_open(open, '[')) return unexpected(open, "`[`");
  return skip_tree(open);
}

// Runs after the `fn` keyword has been consumed. skip_header reads the return type and any where
// clause; a `;` ends a function without a body.
bool Parser::function() {
  if (!expect_name()) return false;
  if (is_punct(peek(), '<') && !skip_generics()) return false;
  const Token params = bump();
  if (!is_open(params, '(')) return unexpected(params, "`(`");
  if (!skip_tree(params)) return false;
  End end{};
  if (!skip_header(end)) return false;
  if (end == End::brace) return skip_tree(bump());
  return true;
}

// Builds the tree without recursion: slot is the node being filled and groups holds the `{` groups
// still open. For `use a::{b::c, d};`, a is at depth 1 and the group at 2, b and c reach 3 and 4,
// and after the comma the depth resets to the group's 2, so d is at 3.
bool Parser::use_tree(UseTree& root) {
  struct Group {
    UseTree* node;
    std::size_t depth;
  };
  std::vector<Group> groups;
  UseTree* slot = &root;
  std::size_t depth = 1;
  // Appends a fresh child of parent, makes it the slot, and checks the depth limit.
  auto deeper = [&](UseTree* parent) {
    slot = &parent->children.emplace_back();
    if (++depth > k_max_use_depth) return fail(peek().begin, "use tree nested too deeply");
    return true;
  };
  // Fills *slot with `*` or `{` and reports whether a group was opened.
  auto glob_or_group = [&](const Token& t, bool& opened) {
    bump();
    opened = false;
    if (is_punct(t, '*')) {
      slot->kind = UseTree::Kind::glob;
      return true;
    }
    slot->kind = UseTree::Kind::group;
    if (is_close(peek(), '}')) {
      bump();
      return true;
    }
    groups.push_back({slot, depth});
    opened = true;
    return deeper(slot);
  };
  for (;;) {
    // One subtree into *slot.
    bool opened = false;
    // A leading `::` is dropped and leaves no trace in the tree.
    if (is_punct(peek(), k_path_sep)) bump();
    const Token t = peek();
    if (is_punct(t, '*') || is_open(t, '{')) {
      if (!glob_or_group(t, opened)) return false;
    } else if (is_path_segment(t)) {
      bump();
      Token segment = t;
      for (;;) {
        // Each `::` turns the current slot into a path node with the segment just read and moves
        // the slot to its child.
        if (is_punct(peek(), k_path_sep)) {
          bump();
          slot->kind = UseTree::Kind::path;
          slot->identifier = text(segment);
          if (!deeper(slot)) return false;
          const Token u = peek();
          if (is_punct(u, '*') || is_open(u, '{')) {
            if (!glob_or_group(u, opened)) return false;
            break;
          }
          if (!is_path_segment(u)) return unexpected(u, "identifier");
          bump();
          segment = u;
          continue;
        }
        slot->identifier = text(segment);
        // `as` renames the last segment; `_` is accepted as an alias.
        if (is_word(peek(), "as")) {
          bump();
          const Token alias = peek();
          if (!is_name(alias) && !is_word(alias, "_")) return unexpected(alias, "identifier or `_`");
          bump();
          slot->kind = UseTree::Kind::rename;
          slot->alias = text(alias);
        } else {
          slot->kind = UseTree::Kind::name;
        }
        break;
      }
    } else {
      return unexpected(t, "identifier, `*` or `{`");
    }
    // A group has just opened, so the loop fills its first element next.
    if (opened) continue;
    // The subtree is complete: continue or close the enclosing groups.
    for (;;) {
      // With no group open, the tree is finished; the caller expects `;` next.
      if (groups.empty()) return true;
      const Token u = peek();
      if (is_punct(u, ',')) {
        bump();
        // A trailing comma directly before `}`, as in `{a, b,}`, closes the group.
        if (is_close(peek(), '}')) {
          bump();
          groups.pop_back();
          continue;
        }
        // The sibling starts at the group's own depth, so siblings do not add to the depth limit.
        depth = groups.back().depth;
        if (!deeper(groups.back().node)) return false;
        break;
      }
      if (is_close(u, '}')) {
        bump();
        groups.pop_back();
        continue;
      }
      return unexpected(u, "`,` or `}`");
    }
  }
}

// One item after its outer attributes. `use_tree` receives the tree of a
// `use` item (then `is_use` is set).
bool Parser::item(Outcome& outcome, UseTree* tree, bool& is_use) {
  // Dispatches on the first keyword in a fixed order: use, functions, extern items, statics,
  // traits, impls, consts, reuse, modules, type aliases, enums and unions, structs, macro 2.0, and
  // finally macro invocations. The out-parameters are reset first, so a failed call leaves them in
  // their default state.
  outcome = Outcome::done;
  is_use = false;
  bool is_pub = false;
  if (is_word(peek(), "pub")) {
    bump();
    is_pub = true;
    if (is_open(peek(), '(')) {
      const Token& inner = peek(1);
      // Only `pub(crate)`, `pub(self)`, `pub(super)` and `pub(in path)` are consumed; after any
      // other `pub(` the parenthesis is left for the item that follows.
      if ((is_word(inner, "crate") || is_word(inner, "self") || is_word(inner, "super")) && is_close(peek(2), ')')) {
        bump();
        bump();
        bump();
      } else if (is_word(inner, "in")) {
        bump();
        bump();
        if (!skip_path()) return false;
        const Token close = bump();
        if (!is_close(close, ')')) return unexpected(close, "`)`");
      }
    }
  }
  // `default` counts as a qualifier only when an identifier other than `as` follows it; otherwise
  // it is treated as an ordinary word further down, for example as the path of `default!()`.
  if (is_word(peek(), "default") && peek(1).kind == TokenKind::ident && !is_word(peek(1), "as")) {
    // Only functions, constants, impls and type aliases can be `default`.
    static constexpr std::string_view k_defaultable[] = {"fn",   "const",  "async", "gen", "unsafe",
                                                         "safe", "extern", "impl",  "type"};
    const std::string_view next = text(peek(1));
    bool defaultable = false;
    for (std::string_view word : k_defaultable) defaultable = defaultable || next == word;
    if (!defaultable) return unexpected(peek(), "item");
    bump();
  }

  const Token t = peek();
  if (t.kind != TokenKind::ident && t.kind != TokenKind::raw_ident && !is_punct(t, k_path_sep))
    return unexpected(t, "item");
  // w is empty for raw identifiers and `::`, so those never match a keyword branch and end up as
  // macro paths, as with `r#use!()`.
  const std::string_view w = t.kind == TokenKind::ident ? text(t) : std::string_view();

  if (w == "use") {
    bump();
    is_use = true;
    if (!use_tree(*tree)) return false;
    return expect_punct(';', "`;`");
  }

  // Function qualifiers: const, async, gen, unsafe, safe, extern "abi".
  for (std::size_t i = 0; i + 1 < k_lookahead;) {
    const Token& q = peek(i);
    if (q.kind != TokenKind::ident) break;
    const std::string_view qw = text(q);
    if (qw == "fn") {
      for (std::size_t k = 0; k <= i; ++k) bump();
      return function();
    }
    if (qw == "const" || qw == "async" || qw == "gen" || qw == "unsafe" || qw == "safe") {
      ++i;
    } else if (qw == "extern") {
      ++i;
      // An ABI string after `extern` is optional.
      if (i + 1 < k_lookahead && peek(i).kind == TokenKind::literal) ++i;
    } else {
      break;
    }
  }

  auto foreign_block = [&] {
    if (peek().kind == TokenKind::literal) bump();
    const Token open = bump();
    if (!is_open(open, '{')) return unexpected(open, "`{`");
    return skip_tree(open);
  };
  // `extern crate name;`, with an optional `as` alias, or else a foreign block.
  if (w == "extern") {
    bump();
    if (is_word(peek(), "crate")) {
      bump();
      const Token name = bump();
      // `self` is accepted as the crate name, as in `extern crate self as x;`.
      if (!is_name(name) && !is_word(name, "self")) return unexpected(name, "identifier");
      if (is_word(peek(), "as")) {
        bump();
        const Token alias = bump();
        if (!is_name(alias) && !is_word(alias, "_")) return unexpected(alias, "identifier or `_`");
      }
      return expect_punct(';', "`;`");
    }
    return foreign_block();
  }
  if (w == "unsafe" && is_word(peek(1), "extern")) {
    bump();
    bump();
    return foreign_block();
  }

  // `static` followed by `|`, `move` or `use` begins a closure expression, not a static item.
  const bool is_static =
      (w == "static" && !is_punct(peek(1), '|') && !is_word(peek(1), "move") && !is_word(peek(1), "use")) ||
      ((w == "unsafe" || w == "safe") && is_word(peek(1), "static"));
  if (is_static) return skip_to_semicolon();

  {
    // Optional `const`, `unsafe` and `auto`, only in that order, before `trait`.
    std::size_t i = 0;
    if (is_word(peek(i), "const")) ++i;
    if (is_word(peek(i), "unsafe")) ++i;
    if (is_word(peek(i), "auto")) ++i;
    if (is_word(peek(i), "trait")) {
      for (std::size_t k = 0; k <= i; ++k) bump();
      if (!expect_name()) return false;
      End end{};
      bool saw_eq = false;
      if (!skip_header(end, &saw_eq)) return false;
      if (end == End::brace) return skip_tree(bump());
      // The error points at the item's first token, not at the `;`.
      if (!saw_eq) return fail(t.begin, "expected `{` or `=` in trait");
      return true;
    }
  }

  // Nothing is consumed first: the header skip starts at `impl`, `unsafe` or `const` and must end
  // at a `{`.
  const bool is_impl = w == "impl" || ((w == "unsafe" || w == "const") && is_word(peek(1), "impl"));
  if (is_impl) {
    End end{};
    if (!skip_header(end)) return false;
    if (end != End::brace) return fail(t.begin, "expected `{` after impl header");
    return skip_tree(bump());
  }
  // Covers `const NAME…;`, `const _: T = …;` and a `const { … }` block.
  if (w == "const") {
    bump();
    if (is_open(peek(), '{')) return skip_tree(bump());
    const Token name = peek();
    if (!is_name(name) && !is_word(name, "_")) return unexpected(name, "identifier or `_`");
    return skip_to_semicolon();
  }
  // A delegation item ends at `;` or at a `{…}` block. A block right after `::` is a group of
  // paths, so `reuse a::{f, g};` still ends at the semicolon.
  if (w == "reuse" && (is_path_segment(peek(1)) || is_punct(peek(1), '<'))) {
    bump();
    Token prev = t;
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
  // An inline module ends here at its `{`: run reads the module's items and matches its `}`.
  if (w == "mod" || (w == "unsafe" && is_word(peek(1), "mod"))) {
    if (w == "unsafe") bump();
    bump();
    if (!expect_name()) return false;
    const Token u = bump();
    if (is_punct(u, ';')) return true;
    if (is_open(u, '{')) {
      // Read by run to report an unclosed module.
      m_module_open = u.begin;
      outcome = Outcome::module_opened;
      return true;
    }
    return unexpected(u, "`;` or `{`");
  }
  if (w == "type") {
    bump();
    if (!expect_name()) return false;
    return skip_to_semicolon();
  }
  // `union` starts an item only when a name follows, so other uses of the word fall through to the
  // later branches.
  if (w == "enum" || (w == "union" && is_name(peek(1)))) {
    bump();
    if (!expect_name()) return false;
    End end{};
    if (!skip_header(end)) return false;
    if (end != End::brace) return fail(t.begin, "expected `{` in " + std::string(w));
    return skip_tree(bump());
  }
  // Unit `;`, record `{…}`, tuple `(…)` followed by an optional where clause and `;`, or a where
  // clause before a body.
  if (w == "struct") {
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
    End end{};
    if (!skip_header(end)) return false;
    if (end == End::brace) return skip_tree(bump());
    return true;
  }
  // `macro name(…) {…}` or `macro name {…}`.
  if (w == "macro") {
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
  // What is left is a macro invocation or a macro_rules definition, and
  // neither takes a visibility.
  const bool is_macro_rules = w == "macro_rules" && is_punct(peek(1), '!') && is_name(peek(2));
  // A visibility followed by a macro invocation is rejected here, so `pub foo!()` fails.
  if (is_pub) return fail(t.begin, "expected item after visibility, found " + describe(t));
  if (is_macro_rules) {
    bump();
    bump();
    bump();
  } else {
    // Keywords other than path keywords cannot begin a macro path, so `let x` at item level
    // reports "expected item".
    if (t.kind == TokenKind::ident && is_reserved(w) && !is_path_keyword(w)) return unexpected(t, "item");
    if (!skip_path()) return false;
    const Token bang = peek();
    if (!is_punct(bang, '!')) return unexpected(bang, "`!`");
    bump();
  }
  const Token open = bump();
  if (open.kind != TokenKind::open) return unexpected(open, "`(`, `[` or `{`");
  if (!skip_tree(open)) return false;
  // Invocations with `()` or `[]` need a `;`; those with braces do not.
  if (open.ch != '{') return expect_punct(';', "`;`");
  return true;
}

Result<std::vector<Item>> Parser::run() {
  std::vector<Item> items;
  // Real code averages several hundred bytes per top-level item; reserving
  // for dense files keeps the growth of the vector out of the hot path.
  items.reserve(m_s.size() / 128 + 8);
  // A failed start has already set the lexer's error, including for a malformed frontmatter.
  if (!m_lexer.start()) return make_error(m_lexer.error_message() + position(m_lexer.error_offset()));
  std::vector<std::size_t> modules;  // offsets of the `{` of the inline modules open
  // Inner attributes may come only at the start of the file or directly after the `{` of an inline
  // module.
  bool inner_allowed = true;
  bool ok = true;
  while (ok) {
    const Token t = peek();
    // The offset of the innermost open module is reported.
    if (t.kind == TokenKind::eof) {
      if (!modules.empty()) ok = fail(modules.back(), "unclosed delimiter `{`");
      break;
    }
    if (t.kind == TokenKind::close) {
      // A `}` closes the innermost inline module; any other closer at item level is an error.
      if (t.ch == '}' && !modules.empty()) {
        bump();
        modules.pop_back();
        inner_allowed = false;
        continue;
      }
      ok = fail(t.begin, std::string("unexpected closing delimiter `") + t.ch + "`");
      break;
    }
    // `#!` or `//!` is consumed as an inner attribute only while inner attributes are still
    // allowed.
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
    // Inner doc comments are included in this loop's condition, so that one following an outer
    // attribute reaches the inner-attribute check and is rejected.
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
    // Attributes must be followed by an item, so the end of input or a closing `}` right after
    // them is an error.
    if (attributes && (next.kind == TokenKind::eof || is_close(next, '}'))) {
      ok = fail(next.begin, "expected item after attributes");
      break;
    }
    Outcome outcome{};
    bool is_use = false;
    Item item_value;
    // Taken before item() runs, so `mod m {` at the top level is recorded, while items inside
    // inline modules are not.
    const bool top_level = modules.empty();
    ok = item(outcome, &item_value.use_tree, is_use);
    if (!ok) break;
    if (top_level) {
      item_value.kind = is_use ? ItemKind::use : ItemKind::other;
      // Items other than `use` are stored with an empty tree.
      if (!is_use) item_value.use_tree = UseTree{};
      items.push_back(std::move(item_value));
    }
    if (outcome == Outcome::module_opened) {
      // item() stores the brace offset in m_module_open when it opens a module; it is pushed here
      // for the eof check.
      modules.push_back(m_module_open);
      inner_allowed = true;
    }
  }
  // The parser's first error, followed by its line and column.
  if (!ok) return make_error(m_error + position(m_error_offset));
  return items;
}

}  // namespace

// Each call makes a fresh Parser, so no state is carried between calls.
Result<std::vector<Item>> parse_file(std::string_view source) { return Parser(source).run(); }

// Collects the start offsets of every token up to the end of input or the first lexer error. Doc
// comments count as tokens; plain comments and whitespace do not. If start() fails, the list is
// empty.
std::vector<std::size_t> token_starts(std::string_view source) {
  std::vector<std::size_t> starts;
  Lexer lexer(source);
  if (!lexer.start()) return starts;
  for (Token t = lexer.next(); t.kind != TokenKind::eof && t.kind != TokenKind::error; t = lexer.next()) {
    starts.push_back(t.begin);
  }
  return starts;
}

}  // namespace quillmark::rust_syntax
