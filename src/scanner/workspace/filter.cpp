/*
 * Turns a workspace's `members` and `exclude` entries into sets of path keys. Member entries that
 * are glob patterns are expanded against the filesystem; exclude entries are always joined
 * literally.
 */
#include "scanner/workspace/filter.hpp"

#include <fmt/core.h>

#include "util/glob.hpp"
#include "util/utf8.hpp"

namespace quillmark::scanner {

namespace {

void add_glob_matches(const std::filesystem::path& dir, const std::string& entry,
                      util::PathCanonicalizer& canonicalizer, std::unordered_set<std::string>& members) {
  // Only the entry is a pattern: the workspace directory is taken literally.
  const std::filesystem::path entry_path{entry};
  const std::filesystem::path base = entry_path.is_absolute() ? entry_path.root_path() : dir;
  const std::string pattern =
      util::to_valid_utf8(entry_path.is_absolute() ? entry_path.relative_path().string() : entry);
  auto matches = util::glob_paths(base, pattern);
  // A malformed pattern aborts construction with Stop instead of matching nothing.
  if (!matches) throw Stop(fmt::format("Invalid member pattern `{}`: {}", entry, matches.error().message));
  for (const std::filesystem::path& match : *matches) members.insert(canonicalizer.key(match));
}

}  // namespace

MemberSet::MemberSet(const std::filesystem::path& dir, const Workspace& workspace,
                     util::PathCanonicalizer& canonicalizer) {
  for (const std::string& entry : workspace.members.value_or(std::vector<std::string>{})) {
    if (util::is_glob_pattern(entry)) {
      add_glob_matches(dir, entry, canonicalizer, m_members);
    } else {
      // A literal entry becomes a key whether or not its directory exists.
      m_members.insert(canonicalizer.key(dir / entry));
    }
  }
  for (const std::string& entry : workspace.exclude.value_or(std::vector<std::string>{})) {
    m_excluded.insert(canonicalizer.key(dir / entry));
  }
}

}  // namespace quillmark::scanner
