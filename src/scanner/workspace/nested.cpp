/*
 * Finds package directories by walking a directory tree, then loads each one's manifest.
 * find_package_dirs collects matches in walk order from a callback and lets an optional filter
 * stop descent; read_package_manifests keeps each manifest's text beside its record and ends the
 * run at the first failure.
 */
#include "scanner/workspace/nested.hpp"

#include <fmt/core.h>

#include "util/file_system.hpp"
#include "util/walk.hpp"

namespace quillmark::scanner {

std::vector<std::filesystem::path> find_package_dirs(const std::filesystem::path& dir, const DescendFilter& descend) {
  std::vector<std::filesystem::path> found;
  util::walk_directory(
      dir, std::nullopt,
      [&](const util::WalkEntry& entry) {
        // Links are considered (their target may be a package directory) but not entered.
        const bool directory = entry.is_directory || (entry.is_symlink && util::is_directory(entry.path));
        // Cargo.toml only has to exist, while src must be a directory; a directory with Cargo.toml
        // but no src is not listed, yet its contents are still walked.
        if (directory && util::exists(entry.path / "Cargo.toml") && util::is_directory(entry.path / "src")) {
          found.push_back(entry.path);
        }
        // Depth 0 is `dir` itself and is never filtered; the filter sees paths relative to `dir`,
        // such as "crates/a" for `dir/crates/a`.
        if (entry.depth > 0 && entry.is_directory && descend && !descend(entry.path.lexically_relative(dir))) {
          return util::WalkControl::skip;
        }
        return util::WalkControl::go_on;
      },
      [](const Error&) { return util::WalkControl::go_on; });
  return found;
}

std::vector<DiscoveredPackage> read_package_manifests(std::span<const std::filesystem::path> package_dirs) {
  std::vector<DiscoveredPackage> packages;
  packages.reserve(package_dirs.size());
  for (const std::filesystem::path& dir : package_dirs) {
    const std::filesystem::path manifest_path = dir / "Cargo.toml";
    std::string text;
    std::optional<Manifest> manifest = read_manifest_file(manifest_path, &text);
    // read_manifest_file has already written its own message; Stop ends the run instead of
    // skipping the package.
    if (!manifest) throw Stop(fmt::format("Failed to read package manifest {}", manifest_path.string()));
    packages.push_back({dir, std::move(*manifest), std::move(text)});
  }
  return packages;
}

}  // namespace quillmark::scanner
