/*
 * Checks that the workspace directory, given or else the current one, holds a Cargo.toml;
 * otherwise throws Stop naming it.
 */
#include "path/path.hpp"

#include <fmt/core.h>

#include "util/error.hpp"
#include "util/file_system.hpp"

namespace quillmark::path {

std::filesystem::path resolve_workspace_dir(const std::optional<std::string>& directory) {
  const std::string& given = directory ? *directory : std::string(".");
  std::filesystem::path dir{given};
  // A relative directory is checked against the process's working directory, as given.
  if (!util::exists(dir / "Cargo.toml")) {
    throw Stop(fmt::format("No Cargo.toml found in the specified directory: {}", given));
  }
  return dir;
}

}  // namespace quillmark::path
