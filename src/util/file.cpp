#include "util/file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

#include <fmt/core.h>

#include "util/file_system.hpp"
#include "util/utf8.hpp"

namespace quillmark::util {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

constexpr std::string_view k_too_large_prefix = "file is larger than ";

std::unexpected<Error> errno_error() { return make_error(os_error_text(errno)); }

Result<void> write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The file that a write to `path` must replace: the target of a symbolic link, followed
// as often as the system would, or `path` itself.
std::filesystem::path write_target(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(target, ec)) break;
    const std::filesystem::path link = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target;
}

}  // namespace

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

namespace {

// What a read of a file of this type fails with, if it does: a directory as the system
// says it, anything else that is not a regular file as one that cannot be read.
std::optional<Error> unreadable_type(mode_t mode) {
  if (S_ISDIR(mode)) return Error{os_error_text(EISDIR)};
  if (!S_ISREG(mode)) return Error{std::string(k_not_a_regular_file)};
  return std::nullopt;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size) {
  // A named pipe would block the open or the read, a device such as /dev/zero never
  // ends, and opening some devices acts on them: such files are never opened. The
  // look before the open spares them; the one after it closes the gap between the two.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno_error();
  if (auto refused = unreadable_type(info.st_mode)) return std::unexpected(std::move(*refused));
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return errno_error();
  if (::fstat(fd.get(), &info) != 0) return errno_error();
  if (auto refused = unreadable_type(info.st_mode)) return std::unexpected(std::move(*refused));
  const auto too_large = [max_size] { return make_error(fmt::format("{}{} bytes", k_too_large_prefix, max_size)); };
  if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > max_size) return too_large();
  std::string contents;
  if (info.st_size > 0) contents.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (got == 0) break;
    if (static_cast<std::size_t>(got) > max_size - contents.size()) return too_large();
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return contents;
}

bool is_too_large(const Error& error) { return error.message.starts_with(k_too_large_prefix); }

Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_size) {
  auto contents = read_file(path, max_size);
  if (contents && !is_valid_utf8(*contents)) return make_error("stream did not contain valid UTF-8");
  return contents;
}

namespace {

// Temporary files are named ".{target}.{writer's process id}.{random}.tmp", so that a
// later save can tell the leftovers of a writer that was killed from the files of one
// still at work.
std::filesystem::path temporary_path(const std::filesystem::path& target) {
  std::random_device random;
  return target.parent_path() / fmt::format(".{}.{}.{:08x}.tmp", target.filename().string(), ::getpid(), random());
}

void remove_stale_temporaries(const std::filesystem::path& target) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  const std::string prefix = "." + target.filename().string() + ".";
  Result<std::vector<DirectoryEntry>> entries = list_directory(dir);
  if (!entries) return;
  for (const DirectoryEntry& entry : *entries) {
    if (!entry.name.starts_with(prefix) || !entry.name.ends_with(".tmp")) continue;
    const std::string_view rest = std::string_view(entry.name).substr(prefix.size());
    int pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || pid <= 0 || *end != '.') continue;
    if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlink((dir / entry.name).c_str());
  }
}

// Truncates and rewrites the file itself: what keeps its owner, its links and a
// directory the user cannot write to, at the price of a moment when it is partial.
Result<void> write_in_place(const std::filesystem::path& target, std::string_view contents, mode_t mode) {
  FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, mode));
  if (fd.get() < 0) return errno_error();
  QM_TRY(write_all(fd.get(), contents));
  if (::fsync(fd.get()) != 0) return errno_error();
  if (::close(fd.release()) != 0) return errno_error();
  return {};
}

enum class Replaced { yes, owner_cannot_be_kept };

// Writes a temporary file with the old file's mode, owner and group and renames it
// over the target; the directory is synced so that the rename survives a crash.
Result<Replaced> replace_by_rename(const std::filesystem::path& target, std::string_view contents, mode_t mode,
                                   const struct stat* existing) {
  const std::filesystem::path temporary = temporary_path(target);
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errno_error();
  const auto fail = [&](int error_number) {
    ::unlink(temporary.c_str());
    return make_error(os_error_text(error_number));
  };
  if (existing != nullptr && ::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) {
    ::unlink(temporary.c_str());
    return Replaced::owner_cannot_be_kept;
  }
  if (auto written = write_all(fd.get(), contents); !written) {
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(written.error()));
  }
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  FileDescriptor dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return Replaced::yes;
}

mode_t default_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view contents) {
  const std::filesystem::path target = write_target(path);
  remove_stale_temporaries(target);

  mode_t mode = default_mode();
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists) {
    // A plain write would open the existing file for writing: refuse what that would refuse.
    if (S_ISDIR(existing.st_mode)) return make_error(os_error_text(EISDIR));
    if (!S_ISREG(existing.st_mode)) return make_error(std::string(k_not_a_regular_file));
    if (::access(target.c_str(), W_OK) != 0) return errno_error();
    mode = existing.st_mode & 07777;
  } else if (errno != ENOENT) {
    return errno_error();
  }

  // A rename would drop the file's other links, and needs a writable directory.
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  const bool may_rename = ::access(dir.c_str(), W_OK) == 0 && (!exists || existing.st_nlink == 1);
  if (may_rename) {
    QM_TRY_ASSIGN(Replaced replaced, replace_by_rename(target, contents, mode, exists ? &existing : nullptr));
    if (replaced == Replaced::yes) return {};
  }
  return write_in_place(target, contents, mode);
}

}  // namespace quillmark::util
