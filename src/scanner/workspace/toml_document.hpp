#pragma once

#include <string_view>

#include <toml++/toml.h>

#include "util/error.hpp"

// The one way the scanner reads TOML text, so that every reader fails with the same text.
namespace quillmark::scanner {

// The document, or the reader's syntax error as "{description} at line {l} column {c}".
Result<toml::table> parse_toml(std::string_view toml_text);

}  // namespace quillmark::scanner
