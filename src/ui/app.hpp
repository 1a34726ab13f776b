#pragma once

#include <memory>
#include <span>

#include "ui/embedded_files.hpp"
#include "ui/live_events.hpp"

namespace quillmark::ui {

// Whether the server answers requests whose peer is another machine.
enum class RemotePeers { refused, allowed };

// What the server serves besides the API, and to whom. Read-only, shared by all connections.
struct App {
  std::span<const EmbeddedFile> files;
  RemotePeers remote_peers = RemotePeers::refused;
  // What `GET /api/events` streams; without it that path is not served.
  std::shared_ptr<LiveEvents> live = nullptr;
};

}  // namespace quillmark::ui
