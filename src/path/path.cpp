#include "path/path.hpp"

#include <mutex>

#include <fmt/core.h>

#include "util/error.hpp"
#include "util/file_system.hpp"

namespace quillmark::path {

namespace {

std::mutex g_mutex;
std::string g_directory = ".";

}  // namespace

void set_workspace_option(std::optional<std::string> directory) {
  const std::lock_guard lock(g_mutex);
  g_directory = directory ? std::move(*directory) : std::string(".");
}

std::filesystem::path resolve_workspace_dir() {
  std::string directory;
  {
    const std::lock_guard lock(g_mutex);
    directory = g_directory;
  }
  const std::filesystem::path dir{directory};
  if (!util::exists(dir / "Cargo.toml")) {
    throw Stop(fmt::format("No Cargo.toml found in the specified directory: {}", directory));
  }
  return dir;
}

}  // namespace quillmark::path
