#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace quillmark::util {

// The text of an operating-system error number as the program shows it,
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// The cause given for a file that is there but is no regular file (nor directory).
inline constexpr std::string_view k_not_a_regular_file = "Not a regular file";

inline constexpr std::size_t k_no_size_limit = std::numeric_limits<std::size_t>::max();

// Reads the whole regular file, links followed. Fails with the operating system's
// error text; a named pipe, device or socket is never opened and fails with
// `k_not_a_regular_file`; a file of more than `max_size` bytes fails with
// "file is larger than {max_size} bytes" (also when it grows while it is read).
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size = k_no_size_limit);

// Reads the whole file as UTF-8 text; invalid UTF-8 fails with
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_size = k_no_size_limit);

// Whether a read failed because the file holds more than the reader's `max_size`.
bool is_too_large(const Error& error);

// Replaces the file's contents, keeping what a plain write keeps. When the directory
// is writable, the file has one link and its owner and group can be kept, the text
// goes to a temporary file in the same directory (the writer's process id in its
// name), flushed, given the old file's permission bits, owner and group, and renamed
// over the target, so that no reader sees a partial file; otherwise the file is
// rewritten in place and flushed. An existing target that is not writable, a
// directory or not a regular file refuses the write; a symbolic link has the file it
// points to written. Temporary files of writers that are gone are removed first.
// The directory is not created.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view contents);

}  // namespace quillmark::util
