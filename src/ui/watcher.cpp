#include "ui/watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include <fmt/core.h>

#include "persistence/persistence.hpp"
#include "util/file.hpp"

namespace quillmark::ui {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view k_manifest_name = "Cargo.toml";

// Writes by `write` (IN_MODIFY) are watched besides closes, for writers that keep
// the file open; a burst of them is one report all the same.
constexpr std::uint32_t k_watch_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                       IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

std::optional<ChangeKind> file_kind(std::string_view name, bool in_root) {
  if (name == k_manifest_name) return ChangeKind::manifests;
  if (in_root && name == persistence::k_definition_file_name) return ChangeKind::definition;
  if (in_root && name == persistence::k_baseline_file_name) return ChangeKind::baseline;
  if (name.size() > 3 && name.ends_with(".rs")) return ChangeKind::sources;
  return std::nullopt;
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Build output and version control are not the workspace. A directory named
// `target` is build output when it sits beside a manifest or carries the build
// tool's cache tag; a module directory of that name elsewhere is still watched.
bool skipped_directory(const std::string& parent, std::string_view name) {
  if (name == ".git") return true;
  if (name != "target") return false;
  return exists(parent + "/" + std::string(k_manifest_name)) || exists(parent + "/target/CACHEDIR.TAG");
}

// The definition's bytes, to tell an outside change from a rewrite of the same
// content. Read as every other file is read (a named pipe or device is never
// waited on, nor read to its end); a file that cannot be read counts as absent.
std::optional<std::string> read_whole(const std::string& path) {
  constexpr std::size_t k_max_definition_size = 64 * 1024 * 1024;
  auto contents = util::read_file(path, k_max_definition_size);
  if (!contents) return std::nullopt;
  return std::move(*contents);
}

// Test builds can be told to refuse watches beyond a count, as the system does
// when the per-user limit is reached; changing that limit would touch every
// program of the user on the machine.
std::size_t watch_limit() {
#ifdef QUILLMARK_TEST_SWITCHES
  if (const char* limit = std::getenv("QUILLMARK_TEST_WATCH_LIMIT")) return std::strtoull(limit, nullptr, 10);
#endif
  return std::numeric_limits<std::size_t>::max();
}

enum class EntryType { directory, file, link, other };

EntryType entry_type(const std::string& dir, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return EntryType::directory;
    case DT_REG:
      return EntryType::file;
    case DT_LNK:
      return EntryType::link;
    case DT_UNKNOWN:
      break;
    default:
      return EntryType::other;
  }
  struct stat status {};
  if (::lstat((dir + "/" + entry.d_name).c_str(), &status) != 0) return EntryType::other;
  if (S_ISDIR(status.st_mode)) return EntryType::directory;
  if (S_ISREG(status.st_mode)) return EntryType::file;
  if (S_ISLNK(status.st_mode)) return EntryType::link;
  return EntryType::other;
}

// Calls `visit(dir, name, type)` for each entry of `dir` but "." and "..".
template <class Visit>
void for_each_entry(const std::string& dir, Visit&& visit) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    visit(name, entry_type(dir, *entry));
  }
  ::closedir(listing);
}

struct FileStamp {
  std::int64_t modified_ns = 0;
  std::int64_t size = 0;
  std::uint64_t inode = 0;
  ChangeKind kind = ChangeKind::sources;
  bool operator==(const FileStamp&) const = default;
};

}  // namespace

std::vector<std::string_view> change_names(ChangeSet set) {
  std::vector<std::string_view> names;
  if (contains(set, ChangeKind::manifests)) names.push_back("manifests");
  if (contains(set, ChangeKind::definition)) names.push_back("definition");
  if (contains(set, ChangeKind::baseline)) names.push_back("baseline");
  if (contains(set, ChangeKind::sources)) names.push_back("sources");
  return names;
}

struct WorkspaceWatcher::State {
  State(std::filesystem::path dir, Notify callback, WatchTiming times)
      : workspace_dir(std::move(dir)), notify(std::move(callback)), timing(times) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(workspace_dir, ignored);
    root = (absolute.empty() ? workspace_dir : absolute).lexically_normal().string();
    while (root.size() > 1 && root.ends_with('/')) root.pop_back();
    definition_path = root + "/" + persistence::k_definition_file_name;
  }

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  std::filesystem::path workspace_dir;
  Notify notify;
  WatchTiming timing;
  std::string root;
  std::string definition_path;

  int inotify_fd = -1;
  int stop_fd = -1;

  struct Dir {
    std::string path;
    // What the directory held when last listed or changed: what its removal reports.
    ChangeSet holds = 0;
  };
  std::unordered_map<int, Dir> dirs;
  std::map<std::string, int> by_path;
  std::size_t limit = watch_limit();
  std::atomic<bool> is_polling{false};
  std::atomic<std::size_t> watches{0};

  ChangeSet pending = 0;
  Clock::time_point first_change;
  Clock::time_point last_change;
  std::optional<std::string> definition_seen;

  std::map<std::string, FileStamp> stamps;
  bool fallback_said = false;

  std::thread thread;

  // --- watching -------------------------------------------------------------

  void mark(ChangeSet set) {
    if (set == 0) return;
    const auto now = Clock::now();
    if (pending == 0) first_change = now;
    pending |= set;
    last_change = now;
  }

  // Watches `top` and every directory below it; what the new directories hold goes
  // into `found`. False when the system refused a watch for want of room.
  bool add_tree(const std::string& top, ChangeSet& found) {
    std::vector<std::string> stack{top};
    while (!stack.empty()) {
      const std::string dir = std::move(stack.back());
      stack.pop_back();
      if (dirs.size() >= limit) return false;
      const int wd = ::inotify_add_watch(inotify_fd, dir.c_str(), k_watch_mask);
      if (wd < 0) {
        if (errno == ENOSPC || errno == ENOMEM) return false;
        continue;  // gone meanwhile, unreadable, or no longer a directory
      }
      auto [entry, inserted] = dirs.try_emplace(wd);
      // The same directory already watched under another name: its contents are too.
      if (!inserted) continue;
      entry->second.path = dir;
      by_path[dir] = wd;
      watches = dirs.size();
      ChangeSet holds = 0;
      for_each_entry(dir, [&](std::string_view name, EntryType type) {
        if (type == EntryType::directory) {
          if (!skipped_directory(dir, name)) stack.push_back(dir + "/" + std::string(name));
        } else if (type == EntryType::file) {
          if (const auto kind = file_kind(name, dir == root)) holds |= static_cast<unsigned>(*kind);
        }
      });
      entry->second.holds = holds;
      found |= holds;
    }
    return true;
  }

  // Stops watching `top` and what lies below it; returns what they held.
  ChangeSet remove_tree(const std::string& top) {
    ChangeSet held = 0;
    const std::string prefix = top + "/";
    std::vector<std::string> gone;
    if (by_path.contains(top)) gone.push_back(top);
    for (auto it = by_path.lower_bound(prefix); it != by_path.end() && it->first.starts_with(prefix); ++it) {
      gone.push_back(it->first);
    }
    for (const std::string& path : gone) {
      const int wd = by_path[path];
      by_path.erase(path);
      if (const auto dir = dirs.find(wd); dir != dirs.end()) {
        held |= dir->second.holds;
        dirs.erase(dir);
      }
      ::inotify_rm_watch(inotify_fd, wd);
    }
    watches = dirs.size();
    return held;
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      fall_back("the system's queue of changes overflowed", true);
      return;
    }
    const auto found = dirs.find(event.wd);
    if (found == dirs.end()) return;
    if (event.mask & IN_IGNORED) {
      const auto path = by_path.find(found->second.path);
      if (path != by_path.end() && path->second == event.wd) by_path.erase(path);
      dirs.erase(found);
      watches = dirs.size();
      return;
    }
    const std::string dir = found->second.path;
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // Below the top its parent reports it; the workspace directory itself has none.
      if (dir == root) mark(ChangeKind::manifests | ChangeKind::sources);
      return;
    }
    if (event.len == 0) return;
    const std::string_view name(event.name);
    const std::string path = dir + "/" + std::string(name);
    if (event.mask & IN_ISDIR) {
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        if (skipped_directory(dir, name)) return;
        ChangeSet holds = 0;
        if (!add_tree(path, holds)) {
          fall_back("the system refused to watch more directories (its limit is fs.inotify.max_user_watches)", true);
          return;
        }
        mark(holds);
      } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        mark(remove_tree(path));
      }
      return;
    }
    if (const auto kind = file_kind(name, dir == root)) {
      found->second.holds |= static_cast<unsigned>(*kind);
      mark(static_cast<unsigned>(*kind));
      return;
    }
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
      // A link to a directory may stand for a package (the scan considers links).
      struct stat status {};
      if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && ::stat(path.c_str(), &status) == 0 &&
          S_ISDIR(status.st_mode)) {
        mark(ChangeKind::manifests | ChangeKind::sources);
      }
    }
  }

  void drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (inotify_fd >= 0) {
      const ssize_t length = ::read(inotify_fd, buffer, sizeof buffer);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) return;
      for (ssize_t offset = 0; offset < length && inotify_fd >= 0;) {
        // Each event is padded so that the next one is aligned like the first.
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        handle(*event);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  // --- comparing file times -------------------------------------------------

  std::map<std::string, FileStamp> take_stamps() const {
    std::map<std::string, FileStamp> taken;
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
      const std::string dir = std::move(stack.back());
      stack.pop_back();
      for_each_entry(dir, [&](std::string_view name, EntryType type) {
        const std::string path = dir + "/" + std::string(name);
        if (type == EntryType::directory) {
          if (!skipped_directory(dir, name)) stack.push_back(path);
          return;
        }
        if (type != EntryType::file) return;
        const auto kind = file_kind(name, dir == root);
        if (!kind) return;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return;
        taken[path] =
            FileStamp{static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(status.st_size), static_cast<std::uint64_t>(status.st_ino), *kind};
      });
    }
    return taken;
  }

  void compare_stamps() {
    std::map<std::string, FileStamp> now = take_stamps();
    auto old_it = stamps.begin();
    auto new_it = now.begin();
    while (old_it != stamps.end() || new_it != now.end()) {
      if (new_it == now.end() || (old_it != stamps.end() && old_it->first < new_it->first)) {
        mark(static_cast<unsigned>(old_it++->second.kind));
      } else if (old_it == stamps.end() || new_it->first < old_it->first) {
        mark(static_cast<unsigned>(new_it++->second.kind));
      } else {
        if (!(old_it->second == new_it->second)) mark(static_cast<unsigned>(new_it->second.kind));
        ++old_it;
        ++new_it;
      }
    }
    stamps = std::move(now);
  }

  // Lets go of the system's watches and compares file times from now on. After
  // lost events, everything may have changed.
  void fall_back(std::string_view reason, bool events_lost) {
    if (!fallback_said) {
      fmt::print(stderr, "Watching the workspace for changes: {}; comparing file times every 2 s instead\n", reason);
      std::fflush(stderr);
      fallback_said = true;
    }
    if (inotify_fd >= 0) ::close(inotify_fd);
    inotify_fd = -1;
    dirs.clear();
    by_path.clear();
    watches = 0;
    is_polling = true;
    stamps = take_stamps();
    if (events_lost) {
      mark(ChangeKind::manifests | ChangeKind::definition);
      mark(ChangeKind::baseline | ChangeKind::sources);
    }
  }

  // --- reporting ------------------------------------------------------------

  // Whether the definition's content is new: neither what the watcher saw last
  // nor what this process wrote itself.
  bool definition_changed() {
    std::optional<std::string> now = read_whole(definition_path);
    if (now == definition_seen) return false;
    definition_seen = std::move(now);
    return !(definition_seen && definition_seen == persistence::last_written_definition(workspace_dir));
  }

  void report() {
    ChangeSet set = pending;
    pending = 0;
    if (contains(set, ChangeKind::definition) && !definition_changed()) {
      set &= ~static_cast<unsigned>(ChangeKind::definition);
    }
    if (set != 0) notify(set);
  }

  Clock::time_point deadline() const { return std::min(last_change + timing.quiet, first_change + timing.latest); }

  void start() {
    stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    definition_seen = read_whole(definition_path);
    inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0) {
      fall_back(fmt::format("the system cannot watch it ({})", std::strerror(errno)), false);
      return;
    }
    ChangeSet ignored = 0;
    if (!add_tree(root, ignored)) {
      fall_back("the system refused to watch more directories (its limit is fs.inotify.max_user_watches)", false);
    }
  }

  // Waits for the stop signal at most `timeout` (negative: for ever); true when stopped.
  bool wait(int timeout_ms, bool& inotify_ready) {
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {inotify_fd, POLLIN, 0}};
    const int count = is_polling || inotify_fd < 0 ? 1 : 2;
    inotify_ready = false;
    const int ready = ::poll(fds, count, timeout_ms);
    if (ready < 0) return false;
    if (fds[0].revents != 0) return true;
    inotify_ready = count == 2 && (fds[1].revents & POLLIN) != 0;
    return false;
  }

  static int milliseconds_until(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::max<std::int64_t>(0, left));
  }

  void run() {
    auto next_check = Clock::now() + timing.poll_interval;
    while (true) {
      bool inotify_ready = false;
      if (is_polling) {
        if (wait(milliseconds_until(next_check), inotify_ready)) return;
        if (Clock::now() < next_check) continue;
        next_check = Clock::now() + timing.poll_interval;
        compare_stamps();
        // Lost events were marked when falling back; report them with these.
        if (pending != 0) report();
        continue;
      }
      if (wait(pending != 0 ? milliseconds_until(deadline()) : -1, inotify_ready)) return;
      if (inotify_ready) drain();
      if (is_polling) {
        next_check = Clock::now() + timing.poll_interval;
        if (pending != 0) report();
        continue;
      }
      if (pending != 0 && Clock::now() >= deadline()) report();
    }
  }
};

WorkspaceWatcher::WorkspaceWatcher(std::filesystem::path workspace_dir, Notify notify, WatchTiming timing)
    : m_state(std::make_unique<State>(std::move(workspace_dir), std::move(notify), timing)) {
  m_state->start();
  m_state->thread = std::thread([state = m_state.get()] { state->run(); });
}

WorkspaceWatcher::~WorkspaceWatcher() {
  const std::uint64_t one = 1;
  if (::write(m_state->stop_fd, &one, sizeof one) < 0) {
    // An eventfd write fails only when its counter would overflow; the thread is woken already.
  }
  if (m_state->thread.joinable()) m_state->thread.join();
}

bool WorkspaceWatcher::polling() const { return m_state->is_polling; }

std::size_t WorkspaceWatcher::watch_count() const { return m_state->watches; }

}  // namespace quillmark::ui
