#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmark::path {

// The workspace directory named by the `-d` value (absent: the current directory),
// as given (not made absolute), checked to hold a `Cargo.toml`. Stops with
// "No Cargo.toml found in the specified directory: {dir}".
std::filesystem::path resolve_workspace_dir(const std::optional<std::string>& directory);

}  // namespace quillmark::path
