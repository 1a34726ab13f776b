#include "util/terminal_safe.hpp"

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace quillmark::util {

namespace {

// Tab is kept. The ranges are C0 controls, DEL with the C1 controls, bidirectional embeddings and
// overrides, and isolates.
bool is_shown_escaped(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

void append_terminal_safe(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Printable ASCII, by far the most of every name and line, is copied as it is.
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[i++];
      continue;
    }
    const DecodedChar c = decode_utf8(text, i);
    if (c.value == k_ill_formed) {
      for (std::size_t k = 0; k < c.length; ++k) {
        // Doubled braces are fmt's literal braces. :x gives lowercase hex without leading zeros.
        fmt::format_to(std::back_inserter(out), "\\x{{{:x}}}", static_cast<unsigned char>(text[i + k]));
      }
    } else if (is_shown_escaped(c.value)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c.value));
    } else {
      out.append(text.substr(i, c.length));
    }
    // Each of the three branches consumes exactly the decoded length.
    i += c.length;
  }
}

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_terminal_safe(out, text);
  return out;
}

}  // namespace quillmark::util
