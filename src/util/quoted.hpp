#pragma once

#include <string>
#include <string_view>

namespace quillmark::util {

// `text` as shown inside an error message: in double quotes, with quotes,
// backslashes and control characters escaped (`\n`, `\u{1b}`) so that the
// message cannot be garbled; other bytes are copied unchanged.
std::string quoted(std::string_view text);

}  // namespace quillmark::util
