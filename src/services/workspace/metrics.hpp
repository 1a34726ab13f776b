#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "graph/dependency_graph.hpp"
#include "util/error.hpp"

// Coupling figures of the definition's packages, from their stored dependency lists.
namespace quillmark::services {

struct CouplingMetrics {
  std::string package;
  std::uint64_t fan_in = 0;
  std::uint64_t fan_out = 0;
  float instability = 0.0f;
  bool operator==(const CouplingMetrics&) const = default;
};

struct Counts {
  std::uint64_t packages = 0;
  std::uint64_t dependencies = 0;
  bool operator==(const Counts&) const = default;
};

struct Metrics {
  std::vector<CouplingMetrics> coupling;
  Counts total_counts;
  Counts workspace_counts;
};

// Fan-in, fan-out and instability of every name in the graph, dependencies included,
// sorted by name. The lists may hold a name twice; it counts once.
std::vector<CouplingMetrics> compute_coupling_metrics(const graph::DependencyGraph& working_graph);

// The figures of the whole definition. Errors: the definition's load error.
Result<Metrics> get_workspace_metrics(const std::filesystem::path& workspace_dir);

// The figures of one name; "Package {name} not found in workspace" when it has none.
Result<CouplingMetrics> get_package_coupling(const std::filesystem::path& workspace_dir, std::string_view package_name);

// Compact JSON, `instability` as the shortest decimal that reads back as the same
// single-precision value, with ".0" on whole numbers.
void write_json(util::JsonWriter& writer, const CouplingMetrics& metrics);
void write_json(util::JsonWriter& writer, const Metrics& metrics);
std::string to_json(const CouplingMetrics& metrics);
std::string to_json(const Metrics& metrics);

}  // namespace quillmark::services
