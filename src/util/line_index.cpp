/*
 * Finds numbered lines lazily and cuts long lines into excerpts. LineIndex scans forward with
 * memchr only as far as a requested line needs, recording the start of every k_every-th line.
 * Later lookups begin at the nearest recorded start and walk at most 63 line breaks. The excerpt
 * helpers step through UTF-8 by scalar values: a scalar begins at each byte that is not a
 * continuation byte.
 */
#include "util/line_index.hpp"

#include <cstring>

namespace quillmark::util {

namespace {

// Continuation bytes have the form 10xxxxxx.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The offset `count` scalar values after `offset`, or `end`.
std::size_t forward(std::string_view text, std::size_t offset, std::size_t count, std::size_t end) {
  // Each step passes one lead byte and all its continuation bytes, stopping at end.
  for (; count > 0 && offset < end; --count) {
    ++offset;
    while (offset < end && is_continuation(text[offset])) ++offset;
  }
  return offset;
}

// The offset `count` scalar values before `offset`, or `begin`.
std::size_t backward(std::string_view text, std::size_t offset, std::size_t count, std::size_t begin) {
  // Steps back over continuation bytes to the lead byte of the previous scalar.
  for (; count > 0 && offset > begin; --count) {
    --offset;
    while (offset > begin && is_continuation(text[offset])) --offset;
  }
  return offset;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) count += is_continuation(byte) ? 0 : 1;
  return count;
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  // A line of blanks only gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

std::string_view LineIndex::line(std::size_t number) {
  if (number == 0) return {};
  const std::size_t checkpoint = (number - 1) / k_every;
  // Checkpoints are added as far as a line asks for them.
  while (m_checkpoints.size() <= checkpoint && !m_complete) {
    // The next checkpoint lies 64 line breaks after the last known one.
    std::size_t start = m_checkpoints.back();
    for (std::size_t i = 0; i < k_every && start != std::string_view::npos; ++i) {
      const void* found = std::memchr(m_text.data() + start, '\n', m_text.size() - start);
      start = found == nullptr ? std::string_view::npos
                               : static_cast<std::size_t>(static_cast<const char*>(found) - m_text.data()) + 1;
    }
    // The text ran out before 64 more breaks, so no further checkpoint exists; later calls skip
    // the scan.
    if (start == std::string_view::npos) {
      m_complete = true;
    } else {
      m_checkpoints.push_back(start);
    }
  }
  if (checkpoint >= m_checkpoints.size()) return {};
  std::size_t start = m_checkpoints[checkpoint];
  for (std::size_t i = checkpoint * k_every + 1; i < number; ++i) {
    const std::size_t end = m_text.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  // For a last line without a break, find gives npos and the substring runs to the end.
  return m_text.substr(start, m_text.find('\n', start) - start);
}

std::string line_excerpt(std::string_view line, std::size_t column, std::size_t width, std::size_t before) {
  const std::string_view kept = trimmed(line);
  if (scalar_count(kept) <= width) return std::string(kept);
  const std::size_t begin = static_cast<std::size_t>(kept.data() - line.data());
  const std::size_t end = begin + kept.size();
  // Column 1 skips zero scalars; column 0 is treated like 1.
  std::size_t at = forward(line, 0, column == 0 ? 0 : column - 1, end);
  // A column inside the leading blanks is clamped to the first kept character.
  if (at < begin) at = begin;
  // The window keeps `width` values: fewer before the column near the end of the line.
  std::size_t start = backward(line, at, before, begin);
  std::size_t stop = forward(line, start, width, end);
  // Example: 200 kept scalars, width 120, column 190, before 40. start is scalar 149 and stop
  // reaches the end, so start moves back to scalar 80, keeping 120.
  if (stop == end) start = backward(line, end, width, begin);
  std::string text;
  if (start > begin) text += "\u2026";
  text.append(line.substr(start, stop - start));
  if (stop < end) text += "\u2026";
  return text;
}

}  // namespace quillmark::util
