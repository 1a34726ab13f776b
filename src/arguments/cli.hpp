#pragma once

#include <span>
#include <string>

namespace quillmark::arguments {

// The whole program: starts the runtime, reads the command line, checks the
// workspace directory and runs the command. Returns the process exit status;
// a stop prints its message to standard error and gives 101.
int run_cli(std::span<const std::string> args);

}  // namespace quillmark::arguments
