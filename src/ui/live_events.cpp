/*
 * Keeps the revision counter and tells the open event streams when it moves. publish bumps the
 * revision once per non-empty change set and stamps each changed kind with it. A stream holds a
 * Subscription whose wake callback is called on every publish and on close. When woken, the stream
 * calls event_since with its last seen revision to get one event naming every kind changed since
 * then. All state sits behind one mutex, and the wake callbacks are always called after it is
 * released.
 */
#include "ui/live_events.hpp"

#include <algorithm>

#include "util/json_writer.hpp"

namespace quillmark::ui {

namespace {

// Index i of m_changed_at belongs to k_kinds[i]; the two must keep the same order.
constexpr ChangeKind k_kinds[4] = {ChangeKind::manifests, ChangeKind::definition, ChangeKind::baseline,
                                   ChangeKind::sources};

}  // namespace

std::string change_event_text(std::uint64_t revision, ChangeSet changed) {
  util::JsonWriter writer;
  writer.start_object();
  writer.key("revision");
  // The revision is written as a decimal string, not as a JSON number.
  writer.string(std::to_string(revision));
  writer.key("changed");
  writer.start_array();
  for (const std::string_view name : change_names(changed)) writer.string(name);
  writer.end_array();
  writer.end_object();
  return "event: change\ndata: " + writer.take() + "\n\n";
}

LiveEvents::LiveEvents(std::size_t max_streams) : m_max_streams(max_streams) {}

void LiveEvents::publish(ChangeSet changed) {
  // Wakes are copied under the lock and called after it is released, so a wake may call
  // event_since or status without locking the mutex twice.
  std::vector<std::function<void()>> wakes;
  {
    const std::lock_guard lock(m_mutex);
    if (changed == 0 || m_closed) return;
    ++m_revision;
    for (std::size_t i = 0; i < 4; ++i) {
      if (contains(changed, k_kinds[i])) m_changed_at[i] = m_revision;
    }
    for (const Follower& follower : m_followers) wakes.push_back(follower.wake);
  }
  for (const auto& wake : wakes) wake();
}

void LiveEvents::close() {
  std::vector<std::function<void()>> wakes;
  {
    const std::lock_guard lock(m_mutex);
    m_closed = true;
    for (const Follower& follower : m_followers) wakes.push_back(follower.wake);
  }
  for (const auto& wake : wakes) wake();
}

LiveEvents::Status LiveEvents::status() const {
  const std::lock_guard lock(m_mutex);
  return {m_revision, m_closed};
}

std::optional<std::string> LiveEvents::event_since(std::uint64_t& seen) const {
  const std::lock_guard lock(m_mutex);
  if (m_revision <= seen) return std::nullopt;
  ChangeSet changed = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Example: seen 3, revision 5, definition stamped 4, sources 5, manifests 2: changed holds
    // definition and sources, and seen becomes 5.
    if (m_changed_at[i] > seen) changed |= static_cast<unsigned>(k_kinds[i]);
  }
  seen = m_revision;
  return change_event_text(m_revision, changed);
}

std::unique_ptr<LiveEvents::Subscription> LiveEvents::subscribe(std::function<void()> wake) {
  const std::lock_guard lock(m_mutex);
  // Each refusal gives nullptr, whether the server is closing or the cap is reached, and no
  // follower is added.
  if (m_closed || m_followers.size() >= m_max_streams) return nullptr;
  const std::uint64_t id = m_next_id++;
  m_followers.push_back({id, std::move(wake)});
  // The Subscription keeps a raw pointer to this object, so it must be destroyed before the
  // LiveEvents is.
  return std::make_unique<Subscription>(*this, id);
}

LiveEvents::Subscription::~Subscription() {
  const std::lock_guard lock(m_events->m_mutex);
  // Removes this follower by its unique id, so later publishes no longer copy its wake.
  std::erase_if(m_events->m_followers, [&](const Follower& follower) { return follower.id == m_id; });
}

}  // namespace quillmark::ui
