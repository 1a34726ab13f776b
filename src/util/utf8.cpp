/*
 * Checks and repairs UTF-8 using decode_utf8. Validation skips runs of ASCII eight bytes at a
 * time. Repair copies well-formed sequences and replaces each ill-formed one.
 */
#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quillmark::util {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Source text is mostly ASCII: skip it eight bytes at a time.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      // A set high bit in any of the eight bytes means non-ASCII. memcpy avoids an unaligned read.
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i == text.size()) break;
    const DecodedChar c = decode_utf8(text, i);
    if (c.value == k_ill_formed) return false;
    i += c.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar c = decode_utf8(text, i);
    // Each ill-formed sequence, as decode_utf8 measures it, becomes one U+FFFD.
    if (c.value == k_ill_formed)
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(i, c.length));
    i += c.length;
  }
  return out;
}

}  // namespace quillmark::util
