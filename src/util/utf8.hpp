#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmark::util {

// What decode_utf8 gives for a sequence that is not well-formed UTF-8.
inline constexpr char32_t k_ill_formed = 0xFFFFFFFF;

struct DecodedChar {
  char32_t value = k_ill_formed;  // the scalar value, or k_ill_formed
  std::size_t length = 1;         // bytes taken, at least 1
};

// Decodes the character that starts at `text[at]` (`at < text.size()`). An
// ill-formed sequence gives k_ill_formed with the length of its maximal
// subpart: the longest prefix of some well-formed sequence, at least one byte.
// Callers that step by `length` therefore meet each ill-formed stretch the way
// a lossy decoding replaces it, one U+FFFD per maximal subpart.
inline DecodedChar decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  // The range of the second byte; the later ones are always 80..BF. The
  // narrow ranges keep out overlong forms, surrogates and values past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {k_ill_formed, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {k_ill_formed, i};
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < low || byte > high) return {k_ill_formed, i};
    value = (value << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {value, length};
}

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with each maximal subpart of an ill-formed sequence replaced by one
// U+FFFD, so that `\xE2\x82` (a cut three-byte sequence) gives one and `\xFF\xFE`
// gives two.
std::string to_valid_utf8(std::string_view text);

}  // namespace quillmark::util
