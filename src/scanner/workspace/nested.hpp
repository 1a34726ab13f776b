#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "scanner/workspace/manifest.hpp"

namespace quillmark::scanner {

struct DiscoveredPackage {
  std::filesystem::path directory;
  Manifest manifest;
  std::string manifest_text;  // the `Cargo.toml` as read, for readers of more than the record
};

// Every package directory below `dir` (`dir` included): a directory holding a
// `Cargo.toml` entry and a `src` directory. Depth first, a directory before its
// contents, entries in the order the system lists them; symbolic links are
// considered but not descended into, unreadable entries are skipped. Paths are
// `dir` joined with the relative path. When `descend` is given, the contents of a
// directory are walked only if it answers true for the directory's path below `dir`.
using DescendFilter = std::function<bool(const std::filesystem::path& relative)>;
std::vector<std::filesystem::path> find_package_dirs(const std::filesystem::path& dir,
                                                     const DescendFilter& descend = {});

// Reads the manifest of each package directory, in order. Stops at the first
// manifest that cannot be read or parsed (its own message is already written).
std::vector<DiscoveredPackage> read_package_manifests(std::span<const std::filesystem::path> package_dirs);

}  // namespace quillmark::scanner
