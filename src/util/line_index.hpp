#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Lines of a text by number, for messages that show where something is.
namespace quillmark::util {

// The text without the blanks (space, tab, carriage return) around it.
std::string_view trimmed(std::string_view text);

// The numbered lines of one text, found on demand. Remembers where every 64th line
// starts, so that its memory stays small whatever the text, and any line is found from
// the nearest such start.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) : m_text(text) {}

  // Line `number` (1-based) without its line break; empty past the end.
  std::string_view line(std::size_t number);

 private:
  static constexpr std::size_t k_every = 64;
  std::string_view m_text;
  std::vector<std::size_t> m_checkpoints{0};  // the start of lines 1, 65, 129, …
  bool m_complete = false;                    // every checkpoint of the text is known
};

// The line without surrounding blanks when it has at most `width` Unicode scalar
// values; otherwise a window of `width` of them, starting up to `before` before the
// (1-based, scalar) `column` of the whole line, with "…" where the line is cut.
// `line` is valid UTF-8.
std::string line_excerpt(std::string_view line, std::size_t column, std::size_t width = 120, std::size_t before = 40);

}  // namespace quillmark::util
