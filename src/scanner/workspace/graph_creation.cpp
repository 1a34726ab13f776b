#include "scanner/workspace/graph_creation.hpp"

#include <algorithm>
#include <unordered_set>

#include "scanner/workspace/filter.hpp"
#include "scanner/workspace/root.hpp"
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

ScanResults scan_workspace(const std::filesystem::path& dir) {
  const CargoRootManifest root_manifest = read_root_manifest(dir);
  const std::vector<std::filesystem::path> package_dirs = find_package_dirs(dir);
  // Only members' manifests are read: a broken manifest elsewhere in the tree (a test
  // fixture, a copy under target/) must not stop the scan.
  const std::vector<std::filesystem::path> member_dirs = filter_members(dir, root_manifest, package_dirs);
  const std::vector<DiscoveredPackage> members = read_package_manifests(member_dirs);
  graph::DependencyGraph dependency_graph = keep_internal_edges(create_graph(members));
  return ScanResults{std::move(dependency_graph), std::chrono::system_clock::now()};
}

std::string to_json(const ScanResults& results) {
  using namespace std::chrono;
  const sys_days day = floor<days>(results.timestamp);
  const year_month_day date{day};
  const sys_days new_year{date.year() / January / 1};
  const hh_mm_ss<nanoseconds> time{duration_cast<nanoseconds>(results.timestamp - day)};

  util::JsonWriter writer;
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
  return writer.take();
}

}  // namespace quillmark::scanner
