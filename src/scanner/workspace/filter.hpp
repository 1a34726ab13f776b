#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "scanner/workspace/manifest.hpp"

namespace quillmark::scanner {

// The package directories that the root manifest's `members` names and its
// `exclude` does not, in their given order. Paths are compared in canonical form
// (or as given when that fails), component by component. Member entries with `*`
// or `?` are glob patterns below `dir`; a malformed one stops the scan.
std::vector<std::filesystem::path> filter_members(const std::filesystem::path& dir,
                                                  const CargoRootManifest& root_manifest,
                                                  std::span<const std::filesystem::path> package_dirs);

}  // namespace quillmark::scanner
