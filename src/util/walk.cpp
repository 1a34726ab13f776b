#include "util/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "util/file.hpp"

namespace quillmark::util {

namespace {

struct Listed {
  std::string name;
  bool is_directory;
  bool is_symlink;
};

struct Frame {
  std::filesystem::path dir;
  int depth;
  std::vector<Listed> entries;
  std::size_t next = 0;
};

Error walk_error(const std::filesystem::path& path, int error_number) {
  return Error{fmt::format("IO error for operation on {}: {}", path.string(), os_error_text(error_number))};
}

// Lists a directory whole, so that no descriptor stays open while the walk goes
// deeper (trees can be deeper than the descriptor limit).
std::optional<int> list_directory(const std::filesystem::path& dir, std::vector<Listed>& entries,
                                  const std::function<WalkControl(const Error&)>& on_error, bool& stopped) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    const int error_number = errno;
    ::close(fd);
    return error_number;
  }
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (on_error(walk_error(dir / name, errno)) == WalkControl::stop) {
          stopped = true;
          break;
        }
        continue;
      }
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    entries.push_back({std::string(name), type == DT_DIR, type == DT_LNK});
  }
  const int error_number = errno;
  ::closedir(stream);
  if (error_number != 0 && !stopped) return error_number;
  return std::nullopt;
}

}  // namespace

void walk_directory(const std::filesystem::path& start, std::optional<int> max_depth,
                    const std::function<WalkControl(const WalkEntry&)>& on_entry,
                    const std::function<WalkControl(const Error&)>& on_error) {
  // The start itself is followed when it is a link.
  struct stat info {};
  if (::stat(start.c_str(), &info) != 0) {
    on_error(walk_error(start, errno));
    return;
  }
  const bool start_is_directory = S_ISDIR(info.st_mode);
  if (on_entry({start, 0, start_is_directory, false}) != WalkControl::go_on || !start_is_directory) return;

  // An explicit stack: the tree may be deeper than the call stack allows.
  std::vector<Frame> stack;
  const auto enter = [&](const std::filesystem::path& dir, int depth) {
    if (max_depth && depth >= *max_depth) return true;
    Frame frame{dir, depth, {}, 0};
    bool stopped = false;
    if (const auto failed = list_directory(dir, frame.entries, on_error, stopped)) {
      return on_error(walk_error(dir, *failed)) != WalkControl::stop;
    }
    if (stopped) return false;
    stack.push_back(std::move(frame));
    return true;
  };
  if (!enter(start, 0)) return;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Listed& entry = top.entries[top.next++];
    const std::filesystem::path path = top.dir / entry.name;
    const int depth = top.depth + 1;
    const bool is_directory = entry.is_directory;
    const WalkControl control = on_entry({path, depth, is_directory, entry.is_symlink});
    if (control == WalkControl::stop) return;
    // `enter` may grow the stack: `top` and `entry` are not used after this.
    if (is_directory && control == WalkControl::go_on && !enter(path, depth)) return;
  }
}

std::optional<std::string_view> file_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

}  // namespace quillmark::util
