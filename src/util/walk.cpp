/*
 * Walks a directory tree depth first using an explicit stack of Frame records, passing each entry
 * to on_entry and each failure to on_error. Either callback can answer stop, and on_entry can
 * answer skip so that a directory is never listed. The enter lambda lists one directory, reports
 * the entries it could not examine and pushes a frame; the main loop reports each frame's entries
 * in turn and pops a frame once its listing is used up. file_extension is a separate helper that
 * works on file names.
 */
#include "util/walk.hpp"

#include <string>
#include <vector>

#include <fmt/core.h>

#include "util/file.hpp"
#include "util/file_system.hpp"

namespace quillmark::util {

namespace {

// One directory being walked: its listing, with unexamined entries already removed, and next, the
// index of the entry to report after the current one.
struct Frame {
  std::filesystem::path dir;
  int depth;
  std::vector<DirectoryEntry> entries;
  std::size_t next = 0;
};

Error walk_error(const std::filesystem::path& path, const std::string& cause) {
  return Error{fmt::format("IO error for operation on {}: {}", path.string(), cause)};
}

}  // namespace

void walk_directory(const std::filesystem::path& start, std::optional<int> max_depth,
                    const std::function<WalkControl(const WalkEntry&)>& on_entry,
                    const std::function<WalkControl(const Error&)>& on_error) {
  // The start itself is followed when it is a link.
  const Result<FileType> start_type = file_type(start);
  if (!start_type) {
    on_error(walk_error(start, start_type.error().message));
    return;
  }
  const bool start_is_directory = *start_type == FileType::directory;
  // The start is reported at depth 0 with is_symlink false. If it is not a directory, or the
  // answer is skip or stop, nothing below it is listed.
  if (on_entry({start, 0, start_is_directory, false}) != WalkControl::go_on || !start_is_directory) return;

  // An explicit stack: the tree may be deeper than the call stack allows.
  std::vector<Frame> stack;
  const auto enter = [&](const std::filesystem::path& dir, int depth) {
    // With max_depth 2, directories at depth 2 are reported but never listed, so no entry deeper
    // than 2 is reported. Returning true lets the walk go on.
    if (max_depth && depth >= *max_depth) return true;
    Result<std::vector<DirectoryEntry>> listed = list_directory(dir);
    // Gives false, which ends the walk, only when on_error answers stop; otherwise the unlistable
    // directory is treated as empty.
    if (!listed) return on_error(walk_error(dir, listed.error().message)) != WalkControl::stop;
    // Entries that cannot be examined are reported before any of the directory's contents.
    for (const DirectoryEntry& entry : *listed) {
      if (entry.type != DirectoryEntry::Type::unexamined) continue;
      if (on_error(walk_error(dir / entry.name, os_error_text(entry.error))) == WalkControl::stop) return false;
    }
    std::erase_if(*listed, [](const DirectoryEntry& entry) { return entry.type == DirectoryEntry::Type::unexamined; });
    stack.push_back(Frame{dir, depth, std::move(*listed), 0});
    return true;
  };
  if (!enter(start, 0)) return;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    // next advances before the callback, so that once a pushed child frame is finished and popped,
    // this frame resumes at the following entry.
    const DirectoryEntry& entry = top.entries[top.next++];
    const std::filesystem::path path = top.dir / entry.name;
    const int depth = top.depth + 1;
    const bool is_directory = entry.type == DirectoryEntry::Type::directory;
    // A link to a directory is listed with type symlink, so it is reported with is_directory false
    // and is never entered.
    const WalkControl control = on_entry({path, depth, is_directory, entry.type == DirectoryEntry::Type::symlink});
    if (control == WalkControl::stop) return;
    // `enter` may grow the stack: `top` and `entry` are not used after this.
    if (is_directory && control == WalkControl::go_on && !enter(path, depth)) return;
  }
}

std::optional<std::string_view> file_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // For example, "a.tar.gz" gives "gz", ".bashrc" gives none, and "name." gives an empty view.
  return file_name.substr(dot + 1);
}

}  // namespace quillmark::util
