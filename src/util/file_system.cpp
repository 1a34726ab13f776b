/*
 * Answers questions about paths through POSIX stat, lstat and directory reads, and turns each
 * system failure into a Result carrying the system's error text. file_type and directory_id read
 * the mode or identity of one path. list_directory opens the directory by descriptor and reads it
 * to the end, using the same descriptor to examine entries whose type the listing leaves unknown.
 */
#include "util/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/file.hpp"

namespace quillmark::util {

namespace {

// Checked in order; devices, pipes and sockets fall through to other. Under stat a symlink is
// never seen.
FileType type_of(mode_t mode) {
  if (S_ISDIR(mode)) return FileType::directory;
  if (S_ISLNK(mode)) return FileType::symlink;
  if (S_ISREG(mode)) return FileType::regular;
  return FileType::other;
}

// Regular files map to other too. DT_UNKNOWN also lands here and is replaced by list_directory.
DirectoryEntry::Type entry_type_of(unsigned char type) {
  if (type == DT_DIR) return DirectoryEntry::Type::directory;
  if (type == DT_LNK) return DirectoryEntry::Type::symlink;
  return DirectoryEntry::Type::other;
}

}  // namespace

Result<FileType> file_type(const std::filesystem::path& path, Links links) {
  struct stat info {};
  // errno is read straight after the call, before anything else can change it.
  const int status = links == Links::followed ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (status != 0) return make_error(os_error_text(errno));
  return type_of(info.st_mode);
}

// Any failure counts as absent, a permission error included.
bool exists(const std::filesystem::path& path) { return file_type(path).has_value(); }

// An error result compares unequal to directory, so a failure gives false.
bool is_directory(const std::filesystem::path& path) { return file_type(path) == FileType::directory; }

std::optional<DirectoryId> directory_id(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return DirectoryId{info.st_dev, info.st_ino};
}

Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir) {
  // With O_DIRECTORY a non-directory fails here. The descriptor is kept for fstatat below.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    // Saved before close, which may overwrite errno; the descriptor is still ours to close when
    // fdopendir fails.
    const int error_number = errno;
    ::close(fd);
    return make_error(os_error_text(error_number));
  }
  std::vector<DirectoryEntry> entries;
  while (true) {
    // readdir returns null both at the end and on failure; only a nonzero errno marks the failure.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry listed{std::string(name), entry_type_of(entry->d_type)};
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      // Relative to the open directory and not following links, so a link is reported as a link,
      // as d_type would.
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        listed.type = DirectoryEntry::Type::unexamined;
        listed.error = errno;
      } else {
        // Mapped through the DT codes: anything neither directory nor link becomes DT_REG, and so
        // other.
        listed.type = entry_type_of(S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG);
      }
    }
    entries.push_back(std::move(listed));
  }
  // A failed fstatat's errno was reset at the next pass, so only readdir's failure survives here.
  const int error_number = errno;
  ::closedir(stream);
  if (error_number != 0) return make_error(os_error_text(error_number));
  return entries;
}

}  // namespace quillmark::util
