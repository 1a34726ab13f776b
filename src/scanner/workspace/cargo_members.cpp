/*
 * Finds the packages Cargo would take into the workspace that the check does not read. A
 * MemberWalk is built and run once per call. It starts from the discovered members and puts the
 * root package in front when the root manifest names one. It then adds listed members that lack
 * `src`, and scans the growing package list to follow path dependencies, direct or inherited from
 * `[workspace.dependencies]`. One set of canonical keys, shared by every step, makes each
 * directory count once. Unreadable manifests are skipped; oversized ones are recorded.
 */
#include "scanner/workspace/cargo_members.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "scanner/package/crate_uses.hpp"
#include "scanner/workspace/filter.hpp"
#include "scanner/workspace/manifest_details.hpp"
#include "util/canonical.hpp"
#include "util/file.hpp"
#include "util/file_system.hpp"

namespace quillmark::scanner {

namespace {

// True only for a proper descendant: "/w/ab" is not below "/w/a", because the next character must
// be a slash.
bool is_below(std::string_view path, std::string_view directory) {
  return path.size() > directory.size() && path.starts_with(directory) && path[directory.size()] == '/';
}

// The parse error is dropped, so a manifest that does not parse is handled like one without
// details.
std::optional<ManifestDetails> details_of(std::string_view manifest_text) {
  auto details = read_manifest_details(manifest_text);
  if (!details) return std::nullopt;
  return std::move(*details);
}

// The walk over Cargo's members: each package directory once, by canonical key.
class MemberWalk {
 public:
  // Excludes become keys joined to `dir`. They stay empty when the root manifest does not parse or
  // has no `[workspace]`.
  MemberWalk(const std::filesystem::path& dir, const WorkspaceMembers& workspace)
      : m_dir(dir), m_root_key(m_canonicalizer.key(dir)), m_root(details_of(workspace.root_manifest_text)) {
    if (const auto root = parse_root_manifest(workspace.root_manifest_text); root && root->workspace) {
      m_workspace = *root->workspace;
      for (const std::string& entry : m_workspace.exclude.value_or(std::vector<std::string>{})) {
        m_excluded.push_back(m_canonicalizer.key(dir / entry));
      }
    }
  }

  CargoMembers run(const WorkspaceMembers& workspace) {
    for (const DiscoveredPackage& member : workspace.members) {
      // Discovered members are marked seen first, so a later follow to the same directory is
      // skipped.
      if (m_seen.insert(m_canonicalizer.key(member.directory)).second) {
        m_packages.emplace_back(member.directory, details_of(member.manifest_text));
      }
    }
    // Inserted at the front so the root's dependencies are followed first. It is reported only if
    // discovery did not already find the root as a member.
    if (m_root && m_root->package_name && m_seen.insert(m_root_key).second) {
      m_packages.emplace(m_packages.begin(), m_dir, m_root);
      add_unchecked(*m_root->package_name, m_dir, ".");
    }
    add_listed_members_without_src();
    // An index loop with copied elements, because follow appends to m_packages and may reallocate
    // it. Packages appended during the loop are processed by this same loop.
    for (std::size_t i = 0; i < m_packages.size(); ++i) {
      const std::filesystem::path package_dir = m_packages[i].first;
      const std::optional<ManifestDetails> details = m_packages[i].second;
      if (!details) continue;
      for (const std::string& path : details->path_dependencies) follow(package_dir / path);
      // Inherited paths come from the root manifest and are relative to the workspace directory,
      // not to the package.
      if (!m_root) continue;
      for (const std::string& key : details->inherited_dependencies) {
        const auto inherited = m_root->workspace_dependencies.find(key);
        if (inherited != m_root->workspace_dependencies.end() && inherited->second.path) {
          follow(m_dir / *inherited->second.path);
        }
      }
    }
    return std::move(m_result);
  }

 private:
  bool is_excluded(const std::string& key) const {
    return std::any_of(m_excluded.begin(), m_excluded.end(),
                       [&](const std::string& entry) { return key == entry || is_below(key, entry); });
  }

  // The reason is decided by the filesystem at this moment: with `src` it is not_listed, without
  // it is no_src.
  void add_unchecked(const std::string& name, const std::filesystem::path& directory, std::string relative) {
    const UncheckedMember::Reason reason =
        util::is_directory(directory / "src") ? UncheckedMember::Reason::not_listed : UncheckedMember::Reason::no_src;
    m_result.unchecked.push_back({name, std::move(relative), reason});
  }

  // Entries of `members` that the package walk does not find for want of `src`.
  void add_listed_members_without_src() {
    // Shares the canonicalizer so its keys compare equal to m_seen's. The keys are sorted because
    // the set has no stable order and the results are reported in the order found.
    MemberSet listed(m_dir, m_workspace, m_canonicalizer);
    std::vector<std::string> keys(listed.members().begin(), listed.members().end());
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
      if (m_seen.contains(key) || !listed.keeps(key) || !util::exists(std::filesystem::path(key) / "Cargo.toml")) {
        continue;
      }
      const std::filesystem::path directory(key);
      const std::string relative = key == m_root_key ? "." : relative_text(m_root_key, directory);
      if (auto details = read(directory, relative)) {
        // A listed manifest without a package name is still marked seen and kept so its
        // dependencies are followed, but it is not reported.
        m_seen.insert(key);
        if (details->package_name) add_unchecked(*details->package_name, directory, relative);
        m_packages.emplace_back(directory, std::move(details));
      }
    }
  }

  void follow(const std::filesystem::path& target) {
    const std::string key = m_canonicalizer.key(target);
    // Only targets strictly inside the workspace root are followed. The seen set keeps cycles of
    // path dependencies from looping.
    if (!is_below(key, m_root_key) || is_excluded(key) || !m_seen.insert(key).second) return;
    // The canonical key minus the root and its slash: "/w/crates/x" under "/w" gives "crates/x".
    const std::string relative = key.substr(m_root_key.size() + 1);
    std::optional<ManifestDetails> details = read(target, relative);
    if (!details || !details->package_name) return;
    add_unchecked(*details->package_name, target, relative);
    m_packages.emplace_back(target, std::move(details));
  }

  // `relative` names the directory in messages, without the `..` of the path followed.
  std::optional<ManifestDetails> read(const std::filesystem::path& directory, const std::string& relative) {
    auto details = read_package_details(directory);
    if (details) return std::move(*details);
    // Only a size failure is recorded; other read failures pass silently.
    if (util::is_too_large(details.error())) {
      m_result.too_large.push_back(relative == "." ? "Cargo.toml" : relative + "/Cargo.toml");
    }
    return std::nullopt;
  }

  util::PathCanonicalizer m_canonicalizer;
  std::filesystem::path m_dir;
  std::string m_root_key;
  std::optional<ManifestDetails> m_root;
  Workspace m_workspace;
  std::vector<std::string> m_excluded;
  std::unordered_set<std::string> m_seen;
  std::vector<std::pair<std::filesystem::path, std::optional<ManifestDetails>>> m_packages;
  CargoMembers m_result;
};

}  // namespace

CargoMembers find_unchecked_cargo_members(const std::filesystem::path& dir, const WorkspaceMembers& workspace) {
  return MemberWalk(dir, workspace).run(workspace);
}

}  // namespace quillmark::scanner
