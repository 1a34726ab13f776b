#include "arguments/ui.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <fmt/core.h>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "path/path.hpp"
#include "tracking/tracking.hpp"
#include "ui/live_events.hpp"
#include "ui/server.hpp"
#include "ui/watcher.hpp"

namespace quillmark::arguments {

namespace {

// The server listens on every interface, but anyone on the network could then read
// the workspace's structure and rewrite its definition: other machines only when
// the user says so (a container, a remote development machine).
ui::RemotePeers remote_peers_from_environment() {
  const char* allow = std::getenv("QUILLMARK_ALLOW_REMOTE");
  return allow != nullptr && std::string_view(allow) == "1" ? ui::RemotePeers::allowed : ui::RemotePeers::refused;
}

// Each open page follows the workspace on one stream; more than this many are
// refused rather than let a runaway client hold connections without end.
constexpr std::size_t k_max_event_streams = 64;

// On an interrupt or a termination request the event streams end properly (the
// pages then know the server is gone, not merely slow) before the signal does what
// it does by default.
void end_streams_on_signal(boost::asio::any_io_executor executor, std::shared_ptr<ui::LiveEvents> live,
                           std::shared_ptr<ui::WorkspaceWatcher> watcher) {
  auto signals = std::make_shared<boost::asio::signal_set>(executor, SIGINT, SIGTERM);
  signals->async_wait([signals, executor, live, watcher](const boost::system::error_code& error, int number) {
    if (error) return;
    live->close();
    auto pause = std::make_shared<boost::asio::steady_timer>(executor, std::chrono::milliseconds(200));
    pause->async_wait([pause, number](const boost::system::error_code&) {
      std::signal(number, SIG_DFL);
      std::raise(number);
    });
  });
}

}  // namespace

void run_ui(boost::asio::any_io_executor executor, const ui::App& app, const std::optional<std::string>& directory) {
  tracking::send_event(tracking::k_started_ui_event);
  ui::App served = app;
  served.remote_peers = remote_peers_from_environment();
  served.directory = directory;
  // Watching starts before the first request can be answered, so that a change
  // made once the server answers is always seen.
  served.live = std::make_shared<ui::LiveEvents>(k_max_event_streams);
  auto watcher = std::make_shared<ui::WorkspaceWatcher>(
      path::resolve_workspace_dir(directory), [live = served.live](ui::ChangeSet changed) { live->publish(changed); });
  end_streams_on_signal(executor, served.live, watcher);
  ui::listen(executor, "0.0.0.0", 5065, served);
  fmt::print("\U0001F680 Server started at http://0.0.0.0:5065\n");
  std::fflush(stdout);
}

}  // namespace quillmark::arguments
