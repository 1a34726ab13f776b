#include "scanner/workspace/graph_creation.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "scanner/workspace/filter.hpp"
#include "scanner/workspace/root.hpp"
#include "util/canonical.hpp"
#include "util/json_writer.hpp"

namespace quillmark::scanner {

graph::DependencyGraph create_graph(std::span<const DiscoveredPackage> members) {
  graph::DependencyGraph graph;
  for (const DiscoveredPackage& member : members) {
    std::vector<std::string> names;
    if (member.manifest.dependencies) {
      names.reserve(member.manifest.dependencies->size());
      for (const auto& [name, info] : *member.manifest.dependencies) names.push_back(name);
    }
    // The map is unordered: sorting makes the graph independent of its order.
    std::sort(names.begin(), names.end());
    graph.insert_or_assign(member.manifest.package.name, std::move(names));
  }
  return graph;
}

graph::DependencyGraph keep_internal_edges(const graph::DependencyGraph& graph) {
  graph::DependencyGraph internal;
  for (const auto& [name, targets] : graph) {
    std::vector<std::string> kept;
    for (const std::string& target : targets) {
      if (graph.contains(target)) kept.push_back(target);
    }
    internal.emplace_hint(internal.end(), name, std::move(kept));
  }
  return internal;
}

namespace {

// The canonical keys of the directories that lie above a member inside the workspace,
// or none when a member lies outside it (then only a walk of the whole tree can find
// the links that lead to it).
std::optional<std::unordered_set<std::string>> directories_above_members(const std::string& root_key,
                                                                         const MemberSet& members) {
  const std::string prefix = root_key == "/" ? root_key : root_key + "/";
  std::unordered_set<std::string> above;
  for (const std::string& member : members.members()) {
    if (member == root_key) continue;
    if (!member.starts_with(prefix)) return std::nullopt;
    for (std::size_t slash = member.find('/', prefix.size()); slash != std::string::npos;
         slash = member.find('/', slash + 1)) {
      above.insert(member.substr(0, slash));
    }
  }
  return above;
}

bool has_repeated_names(const std::vector<DiscoveredPackage>& packages) {
  std::unordered_set<std::string_view> names;
  for (const DiscoveredPackage& package : packages) {
    if (!names.insert(package.manifest.package.name).second) return true;
  }
  return false;
}

std::vector<DiscoveredPackage> find_members(const std::filesystem::path& dir, const MemberSet& members,
                                            util::PathCanonicalizer& canonicalizer, const DescendFilter& descend) {
  std::vector<std::filesystem::path> member_dirs;
  for (std::filesystem::path& package_dir : find_package_dirs(dir, descend)) {
    if (members.keeps(canonicalizer.key(package_dir))) member_dirs.push_back(std::move(package_dir));
  }
  // Only members' manifests are read: a broken manifest elsewhere in the tree (a test
  // fixture, a copy under target/) must not stop the scan.
  return read_package_manifests(member_dirs);
}

}  // namespace

WorkspaceMembers discover_workspace(const std::filesystem::path& dir) {
  WorkspaceMembers discovered;
  const CargoRootManifest root_manifest = read_root_manifest(dir, &discovered.root_manifest_text);
  util::PathCanonicalizer canonicalizer;
  const MemberSet members(dir, *root_manifest.workspace, canonicalizer);

  // The walk need not enter directories that hold no member, such as target/, as long
  // as the members come out as a walk of the whole tree gives them. It can differ only
  // by links to members met in skipped directories: repeats of a member found anyway,
  // which change nothing unless two members share a name. Then the whole tree is walked.
  std::vector<DiscoveredPackage> found;
  const std::optional<std::string> root_key = canonicalizer.canonical(dir);
  const auto above = root_key ? directories_above_members(*root_key, members) : std::nullopt;
  if (above) {
    const std::string prefix = *root_key == "/" ? *root_key : *root_key + "/";
    found = find_members(dir, members, canonicalizer, [&](const std::filesystem::path& relative) {
      return above->contains(prefix + relative.native());
    });
  }
  if (!above || has_repeated_names(found)) found = find_members(dir, members, canonicalizer, {});
  discovered.members = std::move(found);
  return discovered;
}

std::vector<DiscoveredPackage> find_workspace_members(const std::filesystem::path& dir) {
  return discover_workspace(dir).members;
}

graph::DependencyGraph package_graph(std::span<const DiscoveredPackage> members) {
  return keep_internal_edges(create_graph(members));
}

ScanResults scan_workspace(const std::filesystem::path& dir) {
  graph::DependencyGraph dependency_graph = package_graph(find_workspace_members(dir));
  return ScanResults{std::move(dependency_graph), std::chrono::system_clock::now()};
}

void write_json(util::JsonWriter& writer, const ScanResults& results) {
  using namespace std::chrono;
  const sys_days day = floor<days>(results.timestamp);
  const year_month_day date{day};
  const sys_days new_year{date.year() / January / 1};
  const hh_mm_ss<nanoseconds> time{duration_cast<nanoseconds>(results.timestamp - day)};

  writer.start_object();
  writer.key("dependency_graph");
  graph::write_json(writer, results.dependency_graph);
  writer.key("timestamp");
  writer.start_array();
  writer.integer(static_cast<int>(date.year()));
  writer.integer((day - new_year).count() + 1);
  writer.integer(time.hours().count());
  writer.integer(time.minutes().count());
  writer.integer(time.seconds().count());
  writer.integer(time.subseconds().count());
  for (int i = 0; i < 3; ++i) writer.integer(0);
  writer.end_array();
  writer.end_object();
}

std::string to_json(const ScanResults& results) { return util::to_json_text(results); }

}  // namespace quillmark::scanner
