#include "scanner/workspace/nested.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <fmt/core.h>

namespace quillmark::scanner {

namespace {

struct DirEntry {
  std::string name;
  unsigned char type;  // DT_* as listed; DT_UNKNOWN is resolved with lstat
};

// Lists a directory whole, so that no descriptor stays open while the walk goes deeper.
bool list_directory(const std::filesystem::path& dir, std::vector<DirEntry>& entries) {
  entries.clear();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    entries.push_back({std::string(name), type});
  }
  ::closedir(stream);
  return true;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_dir(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_package_dir(const std::filesystem::path& dir) {
  return path_exists(dir / "Cargo.toml") && is_dir(dir / "src");
}

// Whether a listing shows the two entries of a package directory. Only then are the
// entries checked with the system (a listing may not be searchable), which keeps the
// walk of large trees such as `target/` at one listing per directory.
bool listing_may_be_package(const std::vector<DirEntry>& entries) {
  bool manifest = false, src = false;
  for (const DirEntry& entry : entries) {
    if (entry.name == "Cargo.toml") manifest = true;
    if (entry.name == "src" && entry.type != DT_REG) src = true;
  }
  return manifest && src;
}

struct Frame {
  std::filesystem::path dir;
  std::vector<DirEntry> entries;
  std::size_t next = 0;
};

}  // namespace

std::vector<std::filesystem::path> find_package_dirs(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  // An explicit stack: the tree may be deeper than the call stack allows.
  std::vector<Frame> stack;
  const auto enter = [&](const std::filesystem::path& directory) {
    Frame frame{directory, {}, 0};
    if (!list_directory(directory, frame.entries)) {
      // Unreadable: it may still be a package directory; its contents are skipped.
      if (is_package_dir(directory)) found.push_back(directory);
      return;
    }
    if (listing_may_be_package(frame.entries) && is_package_dir(directory)) found.push_back(directory);
    stack.push_back(std::move(frame));
  };

  if (!is_dir(dir)) return found;
  enter(dir);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const DirEntry& entry = top.entries[top.next++];
    std::filesystem::path path = top.dir / entry.name;
    if (entry.type == DT_DIR) {
      enter(path);  // may reallocate `stack`: `top` is not used after this
    } else if (entry.type == DT_LNK) {
      if (is_dir(path) && is_package_dir(path)) found.push_back(std::move(path));
    }
  }
  return found;
}

std::vector<DiscoveredPackage> read_package_manifests(std::span<const std::filesystem::path> package_dirs) {
  std::vector<DiscoveredPackage> packages;
  packages.reserve(package_dirs.size());
  for (const std::filesystem::path& dir : package_dirs) {
    const std::filesystem::path manifest_path = dir / "Cargo.toml";
    std::optional<Manifest> manifest = read_manifest_file(manifest_path);
    if (!manifest) throw Stop(fmt::format("Failed to read package manifest {}", manifest_path.string()));
    packages.push_back({dir, std::move(*manifest)});
  }
  return packages;
}

}  // namespace quillmark::scanner
