/*
 * Loads a workspace root manifest and turns each way it can be unusable into a Stop with its own
 * message.
 */
#include "scanner/workspace/root.hpp"

#include "util/file_system.hpp"

namespace quillmark::scanner {

CargoRootManifest read_root_manifest(const std::filesystem::path& dir, std::string* text) {
  const std::filesystem::path manifest_path = dir / "Cargo.toml";
  // Checked first so a missing file gets this message rather than a read failure.
  if (!util::exists(manifest_path)) throw Stop("No Cargo.toml file found in the specified directory");
  std::optional<CargoRootManifest> manifest = read_root_manifest_file(manifest_path, text);
  if (!manifest) throw Stop("Failed to parse root manifest");
  // A package-only manifest parses fine but is rejected here.
  if (!manifest->workspace) {
    throw Stop(
        "This directory doesn't seem to be a Cargo Workspace. There is no [workspace] section in the root "
        "Cargo.toml file. ");
  }
  return std::move(*manifest);
}

}  // namespace quillmark::scanner
