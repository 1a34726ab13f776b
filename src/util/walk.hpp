#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "util/error.hpp"

namespace quillmark::util {

struct WalkEntry {
  const std::filesystem::path& path;  // the start joined with the relative path
  int depth;                          // the start is depth 0
  bool is_directory;                  // of the entry itself: a link to a directory is none
  bool is_symlink;
};

// `skip` leaves out the contents of the directory just reported.
enum class WalkControl { go_on, skip, stop };

// Depth first, the start first and every directory before its contents, entries in
// the order the system lists them (no sorting). Symbolic links below the start are
// reported but not followed. Entries deeper than `max_depth` are not reported. A
// directory that cannot be listed or an entry that cannot be examined is reported to
// `on_error`, and the walk goes on unless a callback answers `stop`.
void walk_directory(const std::filesystem::path& start, std::optional<int> max_depth,
                    const std::function<WalkControl(const WalkEntry&)>& on_entry,
                    const std::function<WalkControl(const Error&)>& on_error);

// The part of a file name after its last dot; none when there is no dot or the
// only dot is the first character.
std::optional<std::string_view> file_extension(std::string_view file_name);

}  // namespace quillmark::util
