#pragma once

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "graph/dependency_graph.hpp"
#include "scanner/workspace/nested.hpp"

namespace quillmark::scanner {

struct ScanResults {
  graph::DependencyGraph dependency_graph;
  std::chrono::system_clock::time_point timestamp;
};

// One node per member package name with its `[dependencies]` keys in ascending
// order; a later member of the same name replaces an earlier one.
graph::DependencyGraph create_graph(std::span<const DiscoveredPackage> members);

// The same nodes, each list reduced to the names that are nodes.
graph::DependencyGraph keep_internal_edges(const graph::DependencyGraph& graph);

// What one discovery read: the root manifest's text and the member packages in walk
// order, each with its directory, manifest and manifest text. Whoever needs more of
// these files than the records (the explanations of a check) reads it from here.
struct WorkspaceMembers {
  std::string root_manifest_text;
  std::vector<DiscoveredPackage> members;
};

// Reads the root manifest and finds the members. Stops on any failure of the discovery.
WorkspaceMembers discover_workspace(const std::filesystem::path& dir);

// The members alone.
std::vector<DiscoveredPackage> find_workspace_members(const std::filesystem::path& dir);

// The package graph of the members: `create_graph`, internal edges kept.
graph::DependencyGraph package_graph(std::span<const DiscoveredPackage> members);

// Reads the root manifest, finds the member packages and builds their graph.
// Stops on any failure of the discovery.
ScanResults scan_workspace(const std::filesystem::path& dir);

// {"dependency_graph":{...},"timestamp":[year,day_of_year,hour,minute,second,nanosecond,0,0,0]}
void write_json(util::JsonWriter& writer, const ScanResults& results);
std::string to_json(const ScanResults& results);

}  // namespace quillmark::scanner
