#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace quillmark::util {

// True when `entry` holds a glob metacharacter (`*` or `?`); a `[...]` class
// alone does not make a pattern.
bool is_glob_pattern(std::string_view entry);

// Matches `pattern` (relative, '/'-separated, shell dialect: `*` and `?` within one
// component, `[...]`/`[!...]` classes, `**` as a whole component for any number of
// directories, a leading dot needs no literal dot, case-sensitive) against the file
// system below `base`, which is taken literally. Returns every matching path (files
// and directories) as `base / relative match`, in no particular order; entries that
// cannot be read are skipped. A malformed pattern (e.g. `***`, `a**`, an unclosed
// `[`) fails with a description of the fault.
Result<std::vector<std::filesystem::path>> glob_paths(const std::filesystem::path& base, std::string_view pattern);

}  // namespace quillmark::util
