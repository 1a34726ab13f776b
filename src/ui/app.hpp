#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "ui/embedded_files.hpp"
#include "ui/live_events.hpp"

namespace quillmark::ui {

// Whether the server answers requests whose peer is another machine.
enum class RemotePeers { refused, allowed };

// What the server serves, and to whom. Read-only, shared by all connections.
struct App {
  std::span<const EmbeddedFile> files;
  RemotePeers remote_peers = RemotePeers::refused;
  // The workspace as the `-d` value names it (absent: the current directory). Each
  // request that needs it checks it anew, so a `Cargo.toml` that goes away fails
  // the requests made while it is gone and no others.
  std::optional<std::string> directory = std::nullopt;
  // What `GET /api/events` streams; without it that path is not served.
  std::shared_ptr<LiveEvents> live = nullptr;
};

}  // namespace quillmark::ui
