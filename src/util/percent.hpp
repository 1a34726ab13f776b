#pragma once

#include <string>
#include <string_view>

namespace quillmark::util {

enum class PlusSign { literal, blank };

// Replaces every %XX (two hex digits) by its byte; other characters stay, and with
// `PlusSign::blank` (form encoding) '+' becomes a blank. The result may be any bytes.
std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::literal);

}  // namespace quillmark::util
