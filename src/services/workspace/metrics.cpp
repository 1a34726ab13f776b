/*
 * Computes fan-in, fan-out and instability per name from the definition's stored dependency lists
 * and writes them as JSON. Loading turns the definition into a name-to-dependencies map;
 * `compute_coupling_metrics` counts distinct dependencies and dependents and sorts by name; the
 * workspace figures add package and dependency counts, and the package query picks one name from
 * the full list.
 */
#include "services/workspace/metrics.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include <fmt/core.h>

#include "persistence/persistence.hpp"
#include "util/json_writer.hpp"

namespace quillmark::services {

namespace {

struct Coupling {
  std::uint64_t fan_in = 0;
  std::uint64_t fan_out = 0;
};

// Name -> its dependency list as stored; a later entry of the same name replaces an earlier one.
Result<graph::DependencyGraph> load_working_graph(const std::filesystem::path& workspace_dir) {
  QM_TRY_ASSIGN(persistence::ArchitectureConfig config, persistence::load_config(workspace_dir));
  graph::DependencyGraph working_graph;
  for (persistence::Package& package : config.packages) {
    // A later package of the same name replaces the earlier one's list.
    working_graph.insert_or_assign(std::move(package.name), std::move(package.dependencies));
  }
  return working_graph;
}

// Shortest round-trip text of a float, positional, with ".0" on whole numbers.
std::string float_text(float value) {
  char buffer[64];
  // Without a precision, fixed format gives the shortest text that reads back as the same float:
  // 0.75f gives "0.75", 1.0f gives "1", which becomes "1.0" below.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

void write_counts(util::JsonWriter& writer, const Counts& counts) {
  writer.start_object();
  writer.key("packages");
  writer.unsigned_integer(counts.packages);
  writer.key("dependencies");
  writer.unsigned_integer(counts.dependencies);
  writer.end_object();
}

}  // namespace

std::vector<CouplingMetrics> compute_coupling_metrics(const graph::DependencyGraph& working_graph) {
  std::unordered_map<std::string_view, std::uint64_t> fan_in;
  std::unordered_map<std::string_view, Coupling> recorded;
  for (const auto& [name, dependencies] : working_graph) {
    // Duplicates count once: ["a", "a", "b"] gives fan-out 2 and adds one to the fan-in of each of
    // "a" and "b".
    const std::unordered_set<std::string_view> distinct(dependencies.begin(), dependencies.end());
    for (const std::string_view dependency : distinct) ++fan_in[dependency];
    // Fan-in is left for the pass below, because dependents listed later in the map would
    // otherwise be missed.
    recorded[name] = Coupling{0, distinct.size()};
  }
  // A name that appears only as a dependency gets an entry here with fan-out 0.
  for (const auto& [name, count] : fan_in) recorded[name].fan_in = count;

  std::vector<CouplingMetrics> metrics;
  metrics.reserve(recorded.size());
  for (const auto& [name, coupling] : recorded) {
    const std::uint64_t total = coupling.fan_in + coupling.fan_out;
    // Fan-in 1 and fan-out 3 give 3 / 4 = 0.75; a name with neither gets 0 rather than a division
    // by zero.
    const float instability = total == 0 ? 0.0f : static_cast<float>(coupling.fan_out) / static_cast<float>(total);
    metrics.push_back({std::string(name), coupling.fan_in, coupling.fan_out, instability});
  }
  // Sorting fixes the order, which the unordered map's iteration does not.
  std::sort(metrics.begin(), metrics.end(),
            [](const CouplingMetrics& a, const CouplingMetrics& b) { return a.package < b.package; });
  return metrics;
}

Result<Metrics> get_workspace_metrics(const std::filesystem::path& workspace_dir) {
  QM_TRY_ASSIGN(graph::DependencyGraph working_graph, load_working_graph(workspace_dir));
  Counts counts{working_graph.size(), 0};
  // Raw list lengths: duplicates and names outside the graph count here, though not in fan-out.
  for (const auto& [name, dependencies] : working_graph) counts.dependencies += dependencies.size();
  // Both count fields receive the same figures.
  return Metrics{compute_coupling_metrics(working_graph), counts, counts};
}

Result<CouplingMetrics> get_package_coupling(const std::filesystem::path& workspace_dir,
                                             std::string_view package_name) {
  QM_TRY_ASSIGN(graph::DependencyGraph working_graph, load_working_graph(workspace_dir));
  for (CouplingMetrics& metrics : compute_coupling_metrics(working_graph)) {
    // Searching the computed list also finds a name that occurs only as a dependency.
    if (metrics.package == package_name) return std::move(metrics);
  }
  return make_error(fmt::format("Package {} not found in workspace", package_name));
}

void write_json(util::JsonWriter& writer, const CouplingMetrics& metrics) {
  writer.start_object();
  writer.key("package");
  writer.string(metrics.package);
  writer.key("fan_in");
  writer.unsigned_integer(metrics.fan_in);
  writer.key("fan_out");
  writer.unsigned_integer(metrics.fan_out);
  writer.key("instability");
  // Written as raw number text, so the JSON holds exactly the text `float_text` produced.
  writer.raw_number(float_text(metrics.instability));
  writer.end_object();
}

void write_json(util::JsonWriter& writer, const Metrics& metrics) {
  writer.start_object();
  writer.key("coupling");
  writer.start_array();
  for (const CouplingMetrics& coupling : metrics.coupling) write_json(writer, coupling);
  writer.end_array();
  writer.key("total_counts");
  write_counts(writer, metrics.total_counts);
  writer.key("workspace_counts");
  write_counts(writer, metrics.workspace_counts);
  writer.end_object();
}

std::string to_json(const CouplingMetrics& metrics) { return util::to_json_text(metrics); }
std::string to_json(const Metrics& metrics) { return util::to_json_text(metrics); }

}  // namespace quillmark::services
