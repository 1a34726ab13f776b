#include "scanner/workspace/filter.hpp"

#include <unordered_set>

#include <fmt/core.h>

#include "util/file.hpp"
#include "util/glob.hpp"

namespace quillmark::scanner {

namespace {

// A path in canonical form when it can be had, else as given; then with empty and
// `.` components dropped, so that equal paths compare equal as text.
std::string path_key(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  const std::filesystem::path& chosen = ec ? path : canonical;
  std::string key;
  for (const std::filesystem::path& component : chosen) {
    const std::string& part = component.native();
    if (part.empty() || part == ".") continue;
    if (part == "/") {
      key = "/";
      continue;
    }
    if (!key.empty() && key.back() != '/') key += '/';
    key += part;
  }
  return key;
}

void add_glob_matches(const std::filesystem::path& dir, const std::string& entry,
                      std::unordered_set<std::string>& members) {
  // Only the entry is a pattern: the workspace directory is taken literally.
  const std::filesystem::path entry_path{entry};
  const std::filesystem::path base = entry_path.is_absolute() ? entry_path.root_path() : dir;
  const std::string pattern = util::to_valid_utf8(entry_path.is_absolute() ? entry_path.relative_path().string() : entry);
  auto matches = util::glob_paths(base, pattern);
  if (!matches) throw Stop(fmt::format("Invalid member pattern `{}`: {}", entry, matches.error().message));
  for (const std::filesystem::path& match : *matches) members.insert(path_key(match));
}

}  // namespace

std::vector<std::filesystem::path> filter_members(const std::filesystem::path& dir,
                                                  const CargoRootManifest& root_manifest,
                                                  std::span<const std::filesystem::path> package_dirs) {
  if (!root_manifest.workspace) return {package_dirs.begin(), package_dirs.end()};
  const Workspace& workspace = *root_manifest.workspace;

  std::unordered_set<std::string> members;
  for (const std::string& entry : workspace.members.value_or(std::vector<std::string>{})) {
    if (util::is_glob_pattern(entry)) {
      add_glob_matches(dir, entry, members);
    } else {
      members.insert(path_key(dir / entry));
    }
  }
  std::unordered_set<std::string> excluded;
  for (const std::string& entry : workspace.exclude.value_or(std::vector<std::string>{})) {
    excluded.insert(path_key(dir / entry));
  }

  std::vector<std::filesystem::path> kept;
  if (members.empty()) return kept;
  for (const std::filesystem::path& package_dir : package_dirs) {
    const std::string key = path_key(package_dir);
    if (members.contains(key) && !excluded.contains(key)) kept.push_back(package_dir);
  }
  return kept;
}

}  // namespace quillmark::scanner
