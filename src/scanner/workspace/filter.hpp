#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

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

}  // namespace quillmark::scanner
