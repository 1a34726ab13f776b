#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

// Text read from a workspace or a definition is shown, never obeyed: a cloned
// repository must not be able to clear a terminal, retitle it, plant a link or
// reverse a line through a package name, a path or a source line we print.
namespace quillmark::util {

// `text` with every character a terminal would act on made visible: C0 controls
// except tab, DEL, C1 controls and the bidirectional controls U+202A..U+202E and
// U+2066..U+2069 become `\u{…}` (lowercase hex, no leading zeros: ESC is `\u{1b}`);
// each byte of a sequence that is not UTF-8 becomes `\x{…}` (`\x{ff}`), so the
// result is always valid UTF-8. Everything else, names as Cargo allows them
// included, is copied unchanged.
std::string terminal_safe(std::string_view text);
void append_terminal_safe(std::string& out, std::string_view text);

// A text argument that is formatted terminal-safe.
struct Shown {
  std::string_view text;
};

template <class T>
inline constexpr bool k_is_text_v =
    std::is_convertible_v<const T&, std::string_view> || std::is_same_v<T, std::filesystem::path>;

template <class T>
using shown_arg_t = std::conditional_t<k_is_text_v<T>, Shown, const T&>;

template <class T>
shown_arg_t<T> shown_arg(const T& value) {
  if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return Shown{value.native()};
  } else if constexpr (k_is_text_v<T>) {
    return Shown{std::string_view(value)};
  } else {
    return value;
  }
}

// fmt::format where every text argument (strings, paths) is shown terminal-safe.
// Workspace text can reach a line only as an argument, never as the format, which
// is checked at compile time: every writer of such lines goes through here, so a
// new output cannot forget the escaping.
template <class... Args>
std::string format_shown(fmt::format_string<shown_arg_t<Args>...> format, const Args&... args) {
  return fmt::format(format, shown_arg(args)...);
}

// format_shown, written to `stream` (standard output or standard error).
template <class... Args>
void print_shown(std::FILE* stream, fmt::format_string<shown_arg_t<Args>...> format, const Args&... args) {
  fmt::print(stream, format, shown_arg(args)...);
}

}  // namespace quillmark::util

template <>
struct fmt::formatter<quillmark::util::Shown> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const quillmark::util::Shown& shown, FormatContext& context) const {
    return fmt::formatter<std::string_view>::format(quillmark::util::terminal_safe(shown.text), context);
  }
};
