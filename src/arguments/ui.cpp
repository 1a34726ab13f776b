#include "arguments/ui.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/core.h>

#include "tracking/tracking.hpp"
#include "ui/server.hpp"

namespace quillmark::arguments {

namespace {

// The server listens on every interface, but anyone on the network could then read
// the workspace's structure and rewrite its definition: other machines only when
// the user says so (a container, a remote development machine).
ui::RemotePeers remote_peers_from_environment() {
  const char* allow = std::getenv("QUILLMARK_ALLOW_REMOTE");
  return allow != nullptr && std::string_view(allow) == "1" ? ui::RemotePeers::allowed : ui::RemotePeers::refused;
}

}  // namespace

void run_ui(boost::asio::any_io_executor executor, const ui::App& app, const std::optional<std::string>& directory) {
  tracking::send_event(tracking::k_started_ui_event);
  ui::App served = app;
  served.remote_peers = remote_peers_from_environment();
  served.directory = directory;
  ui::listen(executor, "0.0.0.0", 5065, served);
  fmt::print("\U0001F680 Server started at http://0.0.0.0:5065\n");
  std::fflush(stdout);
}

}  // namespace quillmark::arguments
