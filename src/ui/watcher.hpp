#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// Watches a workspace for changes made by others (an editor, `git`, another
// command) so that the open pages can ask again. It watches directories, not
// files, so its cost grows with the tree's directories: the workspace directory
// and everything below it except build output (`target` beside a manifest) and
// `.git`. Directories that appear are watched as they appear; saves by rename and
// by delete-then-create are seen like plain writes. When the system cannot keep
// up (its event queue overflowed) or refuses more watches (the per-user limit),
// it falls back to comparing file times every 2 s, and says so once on standard
// error. While nothing changes it sleeps in the kernel.
namespace quillmark::ui {

// What kind of file changed; a change is a set of them.
enum class ChangeKind : unsigned {
  manifests = 1,   // a `Cargo.toml`, or a directory that may hold packages
  definition = 2,  // the definition file
  baseline = 4,    // the baseline file
  sources = 8,     // Rust sources, or a directory that may hold them
};
using ChangeSet = unsigned;

constexpr ChangeSet operator|(ChangeKind a, ChangeKind b) {
  return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
constexpr bool contains(ChangeSet set, ChangeKind kind) { return (set & static_cast<unsigned>(kind)) != 0; }

// The names used on the event stream, in a fixed order.
std::vector<std::string_view> change_names(ChangeSet set);

struct WatchTiming {
  // A burst is reported once this long after its last change...
  std::chrono::milliseconds quiet{100};
  // ...but never later than this after its first.
  std::chrono::milliseconds latest{500};
  // How often file times are compared when the system cannot watch.
  std::chrono::milliseconds poll_interval{2000};
};

class WorkspaceWatcher {
 public:
  // Called on the watcher's own thread, once per burst, with a non-empty set.
  // Changes of the definition whose content is what this process last wrote, or
  // what the watcher saw before, are not reported.
  using Notify = std::function<void(ChangeSet)>;

  // Starts watching `workspace_dir` on a thread of its own.
  WorkspaceWatcher(std::filesystem::path workspace_dir, Notify notify, WatchTiming timing = {});
  // Stops the thread and lets go of every watch.
  ~WorkspaceWatcher();

  WorkspaceWatcher(const WorkspaceWatcher&) = delete;
  WorkspaceWatcher& operator=(const WorkspaceWatcher&) = delete;

  // Whether it has fallen back to comparing file times.
  bool polling() const;
  // How many directories the system watches for it now.
  std::size_t watch_count() const;

  struct State;

 private:
  std::unique_ptr<State> m_state;
};

}  // namespace quillmark::ui
