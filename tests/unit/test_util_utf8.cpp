#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillmark::util {
namespace {

constexpr std::string_view k_fffd = "\xEF\xBF\xBD";

// The text with every `~` replaced by U+FFFD, to keep the table readable.
std::string lossy(std::string_view pattern) {
  std::string out;
  for (const char c : pattern) {
    if (c == '~')
      out += k_fffd;
    else
      out += c;
  }
  return out;
}

TEST(Utf8, LossyDecodingGivesOneReplacementPerMaximalSubpart) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x95\xB5", "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x95\xB5"},
      {"\xE2\x82.rs", "~.rs"},                    // a cut three-byte sequence is one subpart
      {"\xF0\x9F\x95", "~"},                      // so is a cut four-byte one
      {"a\xC3", "a~"},                            // cut at the end of the text
      {"a\xC3z", "a~z"},                          // cut by an ASCII byte, which is kept
      {"\xFF\xFE", "~~"},                         // bytes that start nothing, one each
      {"\x80\xBF", "~~"},                         // stray continuation bytes, one each
      {"\xC0\xAF", "~~"},                         // overlong lead: nothing can follow C0
      {"\xE0\x80\x80", "~~~"},                    // overlong: E0 needs A0..BF next
      {"\xED\xA0\x80", "~~~"},                    // a surrogate: ED needs 80..9F next
      {"\xF4\x90\x80\x80", "~~~~"},               // past U+10FFFF: F4 needs 80..8F next
      {"\xF5\x80", "~~"},                         // F5 and above start nothing
      {"\xE2\x82\xE2\x82\xAC", "~\xE2\x82\xAC"},  // the subpart ends where a new lead begins
      {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", "~~~~A"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(input)));
    EXPECT_EQ(to_valid_utf8(input), lossy(expected));
    EXPECT_EQ(is_valid_utf8(input), lossy(expected) == input);
  }
}

TEST(Utf8, DecodesScalarValuesAndMeasuresIllFormedSubparts) {
  struct Case {
    std::string_view text;
    char32_t value;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x95\xB5", U'\U0001F575', 4},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"\xED\x9F\xBF", U'\uD7FF', 3},
      {"\xE2\x82", k_ill_formed, 2},
      {"\xE2\x82x", k_ill_formed, 2},
      {"\xF0\x9F\x95", k_ill_formed, 3},
      {"\xED\xA0\x80", k_ill_formed, 1},
      {"\xFF", k_ill_formed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    const DecodedChar decoded = decode_utf8(c.text, 0);
    EXPECT_EQ(decoded.value, c.value);
    EXPECT_EQ(decoded.length, c.length);
  }
}

}  // namespace
}  // namespace quillmark::util
