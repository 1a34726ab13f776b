#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "ui/embedded_files.hpp"
#include "ui/http.hpp"

// The local UI server: the web application's files and the REST API below /api.
namespace quillmark::ui {

// What the server serves besides the API. Read-only, shared by all connections.
struct App {
  std::span<const EmbeddedFile> files;
};

// One request to one response: the origin and host policy, then the API or the
// files. A stop or any other failure inside a handler is answered 500 with its
// message (also written to standard error); the server goes on.
Response dispatch(const Request& request, const App& app);

// Binds `address:port` and serves connections on `executor` until the process ends.
// Returns the bound port (useful when `port` is 0). Stops when the port cannot be bound.
std::uint16_t listen(boost::asio::any_io_executor executor, const std::string& address, std::uint16_t port,
                     const App& app);

// The `ui` command: sends the usage event, binds 0.0.0.0:5065, prints the start line
// and leaves the server running on `executor`.
void run_ui(boost::asio::any_io_executor executor, const App& app);

}  // namespace quillmark::ui
