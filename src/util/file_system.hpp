#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

// What the program asks of the file system besides reading and writing whole files:
// whether a path is there, what it is, and what a directory holds.
namespace quillmark::util {

enum class FileType { directory, symlink, regular, other };
enum class Links { followed, not_followed };

// The type of what `path` names; with `Links::not_followed` a link is reported as a
// link. Fails with the system's text, e.g. "No such file or directory (os error 2)".
Result<FileType> file_type(const std::filesystem::path& path, Links links = Links::followed);

// Whether `path` names something, links followed (a dangling link names nothing).
bool exists(const std::filesystem::path& path);

// Whether `path` names a directory, links followed.
bool is_directory(const std::filesystem::path& path);

// A directory's identity (device and inode), links followed; none when `path` is not
// a directory. Two paths with the same identity reach the same directory.
struct DirectoryId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const DirectoryId&) const = default;
};
std::optional<DirectoryId> directory_id(const std::filesystem::path& path);

struct DirectoryEntry {
  enum class Type { directory, symlink, other, unexamined };
  std::string name;
  Type type;      // of the entry itself: a link to a directory is a symlink
  int error = 0;  // `unexamined`: the error number of the failed look at the entry
};

// The entries of `dir` without "." and "..", in the order the system lists them. Where
// the listing does not give an entry's type, the entry is examined; one that cannot be
// is `unexamined` and carries its error. Fails with the system's text when `dir` cannot
// be opened or read to the end. The directory is closed on return, so a walk that goes
// deeper holds no descriptors (trees can be deeper than the descriptor limit).
Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir);

}  // namespace quillmark::util
