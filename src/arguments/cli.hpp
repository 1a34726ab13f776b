#pragma once

#include <span>
#include <string>

#include "ui/app.hpp"

namespace quillmark::arguments {

// The whole program: starts the runtime, reads the command line, checks the
// workspace directory and runs the command (`app` holds what the UI serves).
// Returns the process exit status; a stop prints its message to standard error
// and gives 101. With `ui` it returns only if the server cannot start.
int run_cli(std::span<const std::string> args, const ui::App& app);

}  // namespace quillmark::arguments
