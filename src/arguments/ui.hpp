#pragma once

#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "ui/app.hpp"

namespace quillmark::arguments {

// The `ui` command on the workspace that the `-d` value `directory` names (checked
// again by every request that needs it): sends the usage event, binds 0.0.0.0:5065, prints the start
// line and leaves the server running on `executor`. Other machines are served only
// when QUILLMARK_ALLOW_REMOTE is "1". Stops when the port cannot be bound.
void run_ui(boost::asio::any_io_executor executor, const ui::App& app, const std::optional<std::string>& directory);

}  // namespace quillmark::arguments
