#pragma once

#include <filesystem>
#include <string>

#include "scanner/workspace/manifest.hpp"

namespace quillmark::scanner {

// Reads `{dir}/Cargo.toml` and checks that it has a `[workspace]` table.
// Stops when the file is missing, unreadable or unparseable, or has no workspace.
// `text`, when given, receives the file's text.
CargoRootManifest read_root_manifest(const std::filesystem::path& dir, std::string* text = nullptr);

}  // namespace quillmark::scanner
