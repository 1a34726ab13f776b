/*
 * Builds the evidence for each violation: the manifest line in the depending package that declares
 * the dependency, and the uses of the dependency's crate name in that package's sources.
 * Violations are grouped by depending package, so each package's manifest is parsed and its
 * sources searched once, and one reading budget is shared across all packages in name order. The
 * crate name starts as the dependency name with hyphens turned to underscores, and becomes the
 * target member's library name unless the declaration renames it, directly or through the
 * workspace root.
 */
#include "services/workspace/evidence.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "scanner/workspace/graph_creation.hpp"
#include "scanner/workspace/manifest_details.hpp"

namespace quillmark::services {

namespace {

// A manifest that does not parse gives no details; the caller then places no declaration and looks
// up no library name.
std::optional<scanner::ManifestDetails> details_of(std::string_view manifest_text) {
  auto details = scanner::read_manifest_details(manifest_text);
  if (!details) return std::nullopt;
  return std::move(*details);
}

// Code names a crate with underscores where the package name has hyphens, so "my-crate" becomes
// "my_crate".
std::string code_name(std::string_view name) {
  std::string code(name);
  std::replace(code.begin(), code.end(), '-', '_');
  return code;
}

}  // namespace

std::vector<ViolationEvidence> collect_evidence(const std::filesystem::path& dir,
                                                std::span<const persistence::RuleViolation> violations,
                                                const scanner::WorkspaceMembers& workspace, std::size_t max_uses) {
  const std::span<const scanner::DiscoveredPackage> members = workspace.members;
  const std::optional<scanner::ManifestDetails> root = details_of(workspace.root_manifest_text);
  // An entry that inherits `package = "…"` from the workspace is renamed there.
  const auto renamed = [&](const std::string& key, const scanner::DependencyDeclaration& declaration) {
    // A direct rename answers at once; only an inherited, unrenamed entry consults the root's
    // workspace dependencies, and without readable root details it counts as not renamed.
    if (declaration.renamed || !declaration.inherited || !root) return declaration.renamed;
    const auto inherited = root->workspace_dependencies.find(key);
    return inherited != root->workspace_dependencies.end() && inherited->second.renamed;
  };
  std::unordered_map<std::string_view, const scanner::DiscoveredPackage*> member_named;
  // A later member of the same name overwrites the earlier one, so the later member is the one
  // searched.
  for (const scanner::DiscoveredPackage& member : members) member_named[member.manifest.package.name] = &member;

  std::vector<ViolationEvidence> evidence;
  for (const persistence::RuleViolation& violation : violations) {
    // Every violation gets an entry first, so the result keeps the input's order and count even
    // when nothing more is found for it.
    evidence.push_back({violation, code_name(violation.to_package), std::nullopt, {}, 0, false, {}, false});
  }

  // Each package's files are read once for all of its violations.
  std::map<std::string_view, std::vector<ViolationEvidence*>> by_package;
  // The pointers stay valid because `evidence` is not resized after this point; the ordered map
  // fixes the order in which packages use up the shared budget.
  for (ViolationEvidence& item : evidence) by_package[item.violation.from_package].push_back(&item);
  // Each target manifest is parsed at most once across all violations; a failed parse is cached as
  // nullopt too.
  std::unordered_map<std::string_view, std::optional<scanner::ManifestDetails>> target_details;
  scanner::ReadBudget budget;

  for (const auto& [package_name, items] : by_package) {
    const auto member = member_named.find(package_name);
    // A depending package that is no member leaves its items with only the default crate name.
    if (member == member_named.end()) continue;
    const std::filesystem::path& package_dir = member->second->directory;
    const std::optional<scanner::ManifestDetails> details = details_of(member->second->manifest_text);

    // Distinct names to search; the position of a name here is its position in `uses.by_name`.
    std::vector<std::string> crate_names;
    for (ViolationEvidence* item : items) {
      const std::string& key = item->violation.to_package;
      const scanner::DependencyDeclaration* declaration = nullptr;
      if (details) {
        const auto found = details->dependencies.find(key);
        if (found != details->dependencies.end()) declaration = &found->second;
      }
      if (declaration != nullptr) {
        item->manifest = SourceLocation{scanner::relative_text(dir, package_dir / "Cargo.toml"), declaration->line,
                                        declaration->column, declaration->text};
      }
      // Unless renamed, the crate is known in code by its library's own name.
      if (declaration == nullptr || !renamed(key, *declaration)) {
        const auto target = member_named.find(key);
        if (target != member_named.end()) {
          auto [cached, added] = target_details.try_emplace(key);
          if (added) cached->second = details_of(target->second->manifest_text);
          if (cached->second && cached->second->lib_name) item->crate_name = code_name(*cached->second->lib_name);
        }
      }
      // Two violations can resolve to the same crate name, and each name is searched only once.
      if (std::find(crate_names.begin(), crate_names.end(), item->crate_name) == crate_names.end()) {
        crate_names.push_back(item->crate_name);
      }
    }

    scanner::PackageUses uses = scanner::find_package_uses(dir, package_dir, crate_names, max_uses, budget);
    for (ViolationEvidence* item : items) {
      // The name is always found, since every item's name was added above.
      const std::size_t index = static_cast<std::size_t>(
          std::find(crate_names.begin(), crate_names.end(), item->crate_name) - crate_names.begin());
      item->uses = uses.by_name[index].listed;
      item->uses_total = uses.by_name[index].total;
      // Only a zero count is flagged, as any found use already shows the dependency is used.
      item->macros_may_use = item->uses_total == 0 && uses.invokes_outside_macros;
      item->passed_over = uses.too_large;
      item->search_stopped = uses.stopped;
    }
  }
  return evidence;
}

}  // namespace quillmark::services
