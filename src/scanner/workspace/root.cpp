#include "scanner/workspace/root.hpp"

#include <sys/stat.h>

namespace quillmark::scanner {

CargoRootManifest read_root_manifest(const std::filesystem::path& dir) {
  const std::filesystem::path manifest_path = dir / "Cargo.toml";
  struct stat info {};
  if (::stat(manifest_path.c_str(), &info) != 0) throw Stop("No Cargo.toml file found in the specified directory");
  std::optional<CargoRootManifest> manifest = read_root_manifest_file(manifest_path);
  if (!manifest) throw Stop("Failed to parse root manifest");
  if (!manifest->workspace) {
    throw Stop(
        "This directory doesn't seem to be a Cargo Workspace. There is no [workspace] section in the root "
        "Cargo.toml file. ");
  }
  return std::move(*manifest);
}

}  // namespace quillmark::scanner
