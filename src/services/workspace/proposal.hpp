#pragma once

#include <filesystem>
#include <optional>

#include "graph/dependency_graph.hpp"
#include "persistence/config.hpp"

// A first definition made from the workspace's own dependencies, for a team that has
// none yet: every member in one of a few ordered layers, each layer depending only on
// itself and the layers after it, with exactly the rules the real dependencies use.
namespace quillmark::services {

constexpr int k_min_proposed_layers = 2;
constexpr int k_max_proposed_layers = 12;

// The number of layers proposed when the caller names none, for a graph of
// `package_count` packages whose dependencies form `level_count` levels.
int default_layer_count(std::size_t package_count, std::size_t level_count);

// The proposal for `graph` (a name's list may name non-nodes; they are ignored).
// Levels by longest dependency path from the packages that depend on no other
// (packages in a dependency cycle share one), merged into `layer_count` contiguous
// bands of similar size; fewer layers only when there are fewer levels. Layers are
// named "Layer 1" (the top, depending on the others) to "Layer n"; packages keep the
// graph's order inside a layer. `planned_packages`, `domains`, `rule_violations` are
// empty. `layer_count` absent: `default_layer_count`. Never fails.
persistence::ArchitectureConfig propose_definition(const graph::DependencyGraph& graph, std::optional<int> layer_count);

// The proposal for the workspace as it is on disk; reads only. Stops when the
// workspace cannot be scanned.
persistence::ArchitectureConfig get_proposal(const std::filesystem::path& workspace_dir,
                                             std::optional<int> layer_count);

}  // namespace quillmark::services
