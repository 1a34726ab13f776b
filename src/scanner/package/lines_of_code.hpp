#pragma once

#include <cstdint>
#include <filesystem>

#include "util/error.hpp"

namespace quillmark::scanner {

// The lines of every `.rs` entry below the package directory (all of it, `target/` and
// hidden directories included): line feeds, plus one for a last line without one.
// All or nothing: the first walk or read failure (invalid UTF-8 included) is returned.
Result<std::uint64_t> count_lines_of_code(const std::filesystem::path& package_dir);

// The line count of one text by the same rule.
std::uint64_t count_lines(std::string_view text);

}  // namespace quillmark::scanner
