#pragma once

#include <span>

#include "ui/embedded_files.hpp"

namespace quillmark::ui {

// Whether the server answers requests whose peer is another machine.
enum class RemotePeers { refused, allowed };

// What the server serves besides the API, and to whom. Read-only, shared by all connections.
struct App {
  std::span<const EmbeddedFile> files;
  RemotePeers remote_peers = RemotePeers::refused;
};

}  // namespace quillmark::ui
