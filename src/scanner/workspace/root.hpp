#pragma once

#include <filesystem>

#include "scanner/workspace/manifest.hpp"

namespace quillmark::scanner {

// Reads `{dir}/Cargo.toml` and checks that it has a `[workspace]` table.
// Stops when the file is missing, unreadable or unparseable, or has no workspace.
CargoRootManifest read_root_manifest(const std::filesystem::path& dir);

}  // namespace quillmark::scanner
