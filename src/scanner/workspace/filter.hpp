#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "scanner/workspace/manifest.hpp"
#include "util/canonical.hpp"

namespace quillmark::scanner {

// The workspace's member and exclude sets as path keys: canonical form, or the
// joined path when that cannot be resolved. Member entries with `*` or `?` are glob
// patterns below the workspace directory (taken literally); a malformed one stops.
class MemberSet {
 public:
  MemberSet(const std::filesystem::path& dir, const Workspace& workspace, util::PathCanonicalizer& canonicalizer);

  // Whether a package directory with this key is kept: a member and not excluded.
  bool keeps(const std::string& key) const { return m_members.contains(key) && !m_excluded.contains(key); }
  const std::unordered_set<std::string>& members() const { return m_members; }

 private:
  std::unordered_set<std::string> m_members;
  std::unordered_set<std::string> m_excluded;
};

// The package directories that the root manifest's `members` names and its
// `exclude` does not, in their given order. Paths are compared as keys, so
// excluding a directory does not exclude the packages below it.
std::vector<std::filesystem::path> filter_members(const std::filesystem::path& dir,
                                                  const CargoRootManifest& root_manifest,
                                                  std::span<const std::filesystem::path> package_dirs);

}  // namespace quillmark::scanner
