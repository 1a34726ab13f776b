#include "util/terminal_safe.hpp"

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quillmark::util {
namespace {

using namespace std::string_view_literals;

// Escaped: C0 controls except tab, DEL, C1 controls 80 to 9F, and the bidi controls 202A to 202E
// and 2066 to 2069. Their neighbours A0, 2029, 202F, 2065 and 206A pass through.
TEST(TerminalSafe, ShowsWhatATerminalWouldActOn) {
  struct Case {
    std::string_view text, shown;
  };
  const Case cases[] = {
      {"shop-core_2", "shop-core_2"},
      {"Ünïcode ✓ 層 🦀", "Ünïcode ✓ 層 🦀"},
      {"tab\tkept", "tab\tkept"},
      {"\x1b[2J", "\\u{1b}[2J"},
      {"\x1b]0;title\x07", "\\u{1b}]0;title\\u{7}"},
      {"a\nb\rc", "a\\u{a}b\\u{d}c"},
      {"nul\0end"sv, "nul\\u{0}end"},
      {"\x1f\x7f", "\\u{1f}\\u{7f}"},
      {"\u0080\u009b\u009f\u00a0", "\\u{80}\\u{9b}\\u{9f}\u00a0"},
      {"\u2029\u202a\u202e\u202f", "\u2029\\u{202a}\\u{202e}\u202f"},
      {"\u2065\u2066\u2069\u206a", "\u2065\\u{2066}\\u{2069}\u206a"},
      // Bytes that are not UTF-8, each shown: a lone byte, a cut sequence, an overlong form.
      {"\xff", "\\x{ff}"},
      {"a\xe2\x82", "a\\x{e2}\\x{82}"},
      {"\xc0\xaf", "\\x{c0}\\x{af}"},
      {"\xed\xa0\x80", "\\x{ed}\\x{a0}\\x{80}"},
      // A name that spells an escape is left as it is.
      {"\\u{1b}", "\\u{1b}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(terminal_safe(c.text), c.shown);
  }
}

// The newline from the format string stays raw while those inside arguments are escaped. Paths are
// escaped too, and the integer is printed plainly.
TEST(TerminalSafe, FormatShowsEveryTextArgumentButNotTheFormat) {
  const std::string name = "a\x1b[31m";
  const std::filesystem::path path = "dir\x07/Cargo.toml";
  EXPECT_EQ(format_shown("{} -> {}:{}\n", name, path, 7), "a\\u{1b}[31m -> dir\\u{7}/Cargo.toml:7\n");
  EXPECT_EQ(format_shown("{}|{}", std::string_view("x\ny"), "z\r"), "x\\u{a}y|z\\u{d}");
}

}  // namespace
}  // namespace quillmark::util
