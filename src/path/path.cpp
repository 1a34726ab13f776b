#include "path/path.hpp"

#include <sys/stat.h>

#include <mutex>

#include <fmt/core.h>

#include "util/error.hpp"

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
  struct stat info {};
  if (::stat((dir / "Cargo.toml").c_str(), &info) != 0) {
    throw Stop(fmt::format("No Cargo.toml found in the specified directory: {}", directory));
  }
  return dir;
}

}  // namespace quillmark::path
