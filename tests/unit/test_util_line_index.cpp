#include "util/line_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::util {
namespace {

TEST(LineIndex, FindsEveryLineInAnyOrder) {
  // More lines than one checkpoint covers, asked out of order, with CR LF and a last
  // line without a break.
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "line " + std::to_string(i) + (i % 7 == 0 ? "\r\n" : "\n");
  text += "last";
  LineIndex lines(text);
  for (const std::size_t number : {200, 1, 64, 65, 66, 129, 300, 2, 128}) {
    SCOPED_TRACE(number);
    const std::string expected = "line " + std::to_string(number) + (number % 7 == 0 ? "\r" : "");
    EXPECT_EQ(lines.line(number), expected);
  }
  EXPECT_EQ(lines.line(301), "last");
  EXPECT_EQ(lines.line(302), "");
  EXPECT_EQ(lines.line(0), "");
  EXPECT_EQ(LineIndex("").line(1), "");
  EXPECT_EQ(LineIndex("a\n").line(2), "");
}

TEST(LineExcerpt, ShortLinesWholeLongOnesAsAWindow) {
  const std::string long_line = std::string(200, 'a') + "TARGET" + std::string(200, 'z');
  // Three-byte characters count one each.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xE2\x82\xAC";  // €
  struct Case {
    std::string line;
    std::size_t column;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"  use b::X;  ", 7, "use b::X;"},
      {"\t" + std::string(120, 'x') + "\r", 2, std::string(120, 'x')},
      // 40 before the column, 120 in all, cut on both sides.
      {long_line, 201, "\u2026" + long_line.substr(160, 120) + "\u2026"},
      // Near the start: nothing cut before.
      {long_line, 10, long_line.substr(0, 120) + "\u2026"},
      // Near the end: the window ends with the line.
      {long_line, 400, "\u2026" + long_line.substr(long_line.size() - 120)},
      // Leading blanks are not part of the window.
      {"    " + long_line, 5, long_line.substr(0, 120) + "\u2026"},
      {wide, 60, "\u2026" + wide.substr(19 * 3, 120 * 3) + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(line_excerpt(c.line, c.column), c.expected);
  }
}

}  // namespace
}  // namespace quillmark::util
