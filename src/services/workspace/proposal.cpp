#include "services/workspace/proposal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <fmt/core.h>

#include "graph/components.hpp"
#include "scanner/workspace/graph_creation.hpp"

namespace quillmark::services {

namespace {

// Splits levels 0..m-1 (with `sizes` packages each) into `band_count` contiguous
// bands whose sizes differ as little as possible (least sum of squared sizes).
// Returns each level's band, 0 for the lowest. Among equal splits the one with the
// earliest cuts wins, so that the answer never depends on anything but the sizes.
std::vector<std::size_t> merge_levels(const std::vector<std::uint64_t>& sizes, std::size_t band_count) {
  const std::size_t m = sizes.size();
  std::vector<std::uint64_t> prefix(m + 1, 0);
  for (std::size_t i = 0; i < m; ++i) prefix[i + 1] = prefix[i] + sizes[i];
  constexpr std::uint64_t k_none = std::numeric_limits<std::uint64_t>::max();
  // cost[b][j]: best split of the first j levels into b bands; cut[b][j]: where the last band starts.
  std::vector<std::vector<std::uint64_t>> cost(band_count + 1, std::vector<std::uint64_t>(m + 1, k_none));
  std::vector<std::vector<std::size_t>> cut(band_count + 1, std::vector<std::size_t>(m + 1, 0));
  cost[0][0] = 0;
  for (std::size_t b = 1; b <= band_count; ++b) {
    for (std::size_t j = b; j <= m; ++j) {
      for (std::size_t i = b - 1; i < j; ++i) {
        if (cost[b - 1][i] == k_none) continue;
        const std::uint64_t size = prefix[j] - prefix[i];
        const std::uint64_t candidate = cost[b - 1][i] + size * size;
        if (candidate < cost[b][j]) {
          cost[b][j] = candidate;
          cut[b][j] = i;
        }
      }
    }
  }
  std::vector<std::size_t> band(m, 0);
  std::size_t end = m;
  for (std::size_t b = band_count; b >= 1; --b) {
    const std::size_t start = cut[b][end];
    for (std::size_t level = start; level < end; ++level) band[level] = b - 1;
    end = start;
  }
  return band;
}

}  // namespace

int default_layer_count(std::size_t package_count, std::size_t level_count) {
  if (level_count < static_cast<std::size_t>(k_min_proposed_layers)) return static_cast<int>(level_count);
  // A few layers for a few crates, a few more for many: about one per doubling.
  const int by_size = static_cast<int>(std::lround(std::log2(static_cast<double>(package_count))));
  const int wanted = std::clamp(by_size, k_min_proposed_layers, k_max_proposed_layers);
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(wanted), level_count));
}

persistence::ArchitectureConfig propose_definition(const graph::DependencyGraph& graph,
                                                   std::optional<int> layer_count) {
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, std::size_t> index_of;
  names.reserve(graph.size());
  for (const auto& [name, dependencies] : graph) {
    index_of.emplace(name, names.size());
    names.push_back(name);
  }
  const std::size_t n = names.size();
  graph::Adjacency edges(n);
  std::vector<std::vector<std::string>> dependency_names(n);
  {
    std::size_t i = 0;
    for (const auto& [name, dependencies] : graph) {
      for (const std::string& dependency : dependencies) {
        const auto found = index_of.find(dependency);
        if (found == index_of.end()) continue;
        if (std::find(edges[i].begin(), edges[i].end(), found->second) != edges[i].end()) continue;
        edges[i].push_back(found->second);
        dependency_names[i].push_back(dependency);
      }
      ++i;
    }
  }

  const graph::Components components = graph::strongly_connected_components(edges);
  const std::size_t component_count = components.count;
  const std::vector<std::size_t>& component = components.of_node;
  std::vector<std::vector<std::size_t>> members_of(component_count);
  for (std::size_t i = 0; i < n; ++i) members_of[component[i]].push_back(i);
  // Components come sinks first, so every component a component depends on has its level already.
  std::vector<std::size_t> level(component_count, 0);
  std::size_t level_count = 0;
  for (std::size_t c = 0; c < component_count; ++c) {
    for (const std::size_t member : members_of[c]) {
      for (const std::size_t next : edges[member]) {
        if (component[next] != c) level[c] = std::max(level[c], level[component[next]] + 1);
      }
    }
    level_count = std::max(level_count, level[c] + 1);
  }
  std::vector<std::uint64_t> level_sizes(level_count, 0);
  for (std::size_t c = 0; c < component_count; ++c) level_sizes[level[c]] += members_of[c].size();

  const int requested = layer_count.value_or(default_layer_count(n, level_count));
  const std::size_t bands = std::min<std::size_t>(level_count, static_cast<std::size_t>(std::max(requested, 1)));
  const std::vector<std::size_t> band_of_level = merge_levels(level_sizes, bands);
  // Layer 0 is the top band, the one that depends on the others.
  const auto layer_of = [&](std::size_t node) { return bands - 1 - band_of_level[level[component[node]]]; };

  persistence::ArchitectureConfig config;
  for (std::size_t layer = 0; layer < bands; ++layer) {
    config.layers.push_back({fmt::format("Layer {}", layer + 1), "", {}});
  }
  std::vector<bool> needed(bands * bands, false);
  for (std::size_t i = 0; i < n; ++i) {
    config.layers[layer_of(i)].packages.emplace_back(names[i]);
    config.packages.push_back({std::string(names[i]), std::move(dependency_names[i]), std::nullopt, ""});
    for (const std::size_t next : edges[i]) needed[layer_of(i) * bands + layer_of(next)] = true;
  }
  for (std::size_t from = 0; from < bands; ++from) {
    for (std::size_t to = 0; to < bands; ++to) {
      if (needed[from * bands + to]) config.rules.push_back({config.layers[from].name, config.layers[to].name});
    }
  }
  return config;
}

persistence::ArchitectureConfig get_proposal(const std::filesystem::path& workspace_dir,
                                             std::optional<int> layer_count) {
  return propose_definition(scanner::scan_workspace(workspace_dir).dependency_graph, layer_count);
}

}  // namespace quillmark::services
