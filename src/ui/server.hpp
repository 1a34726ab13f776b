#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "ui/app.hpp"

// The local UI server: the web application's files and the REST API below /api.
namespace quillmark::ui {

// Binds `address:port` and serves connections on `executor` until the process ends.
// The threads of `executor` read requests and answer those that run no handler
// (files, refusals); handlers run on worker threads of the server's own, where
// definition reads and writes have a lane apart from the heavy work (scans,
// validations, graphs, metrics), so that they are answered while heavy requests
// queue. Returns the bound port (useful when `port` is 0). Stops when the port
// cannot be bound.
std::uint16_t listen(boost::asio::any_io_executor executor, const std::string& address, std::uint16_t port, App app);

}  // namespace quillmark::ui
