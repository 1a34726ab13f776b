#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmark::path {

// Sets the process-wide `-d` value once at start-up (absent: the current directory).
void set_workspace_option(std::optional<std::string> directory);

// The workspace directory as given (not made absolute), checked to hold a
// `Cargo.toml`. Stops with "No Cargo.toml found in the specified directory: {dir}".
std::filesystem::path resolve_workspace_dir();

}  // namespace quillmark::path
