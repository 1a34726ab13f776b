#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/watcher.hpp"

// What the open pages follow: a revision that moves on with every change the
// watcher reports, and the kinds of change since any earlier revision. The event
// streams of the server wait on it; the watcher's thread publishes to it.
namespace quillmark::ui {

class LiveEvents {
 public:
  // At most `max_streams` streams follow at once.
  explicit LiveEvents(std::size_t max_streams);

  // Records a change and wakes every stream. Thread-safe.
  void publish(ChangeSet changed);

  // The server stops: every stream ends. Thread-safe; later subscriptions are refused.
  void close();

  struct Status {
    std::uint64_t revision = 0;
    bool closed = false;
  };
  Status status() const;

  // The event that brings a follower at `seen` up to date: the current revision and
  // every kind changed after `seen`, which moves on to that revision. None when
  // nothing changed since.
  std::optional<std::string> event_since(std::uint64_t& seen) const;

  // A place among the followers, given up when destroyed. `wake` is called (from
  // any thread) on every publish and on close.
  class Subscription {
   public:
    Subscription(LiveEvents& events, std::uint64_t id) : m_events(&events), m_id(id) {}
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    LiveEvents* m_events;
    std::uint64_t m_id;
  };
  // None when `max_streams` follow already or the server stops.
  std::unique_ptr<Subscription> subscribe(std::function<void()> wake);

  std::size_t max_streams() const { return m_max_streams; }

 private:
  std::size_t m_max_streams;
  mutable std::mutex m_mutex;
  std::uint64_t m_revision = 0;
  // The revision at which each kind last changed, in `change_names` order.
  std::uint64_t m_changed_at[4] = {0, 0, 0, 0};
  bool m_closed = false;
  std::uint64_t m_next_id = 0;
  struct Follower {
    std::uint64_t id;
    std::function<void()> wake;
  };
  std::vector<Follower> m_followers;
};

// The stream's event text for `revision` and `changed`:
// "event: change\ndata: {...}\n\n".
std::string change_event_text(std::uint64_t revision, ChangeSet changed);

}  // namespace quillmark::ui
