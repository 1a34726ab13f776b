/*
 * Answers two GET routes about one package. Package metrics read the name from the "package" query
 * parameter; the graph reads it from the decoded path segment. Each handler first finds the
 * package directory. It then counts lines, gets coupling or builds the graph, logs the first
 * failure to stderr and answers it with 400. Results become JSON through the write_json overloads
 * here, which json_response picks up beside each record type.
 */
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "scanner/package/extraction.hpp"
#include "scanner/package/lines_of_code.hpp"
#include "services/package_graph/package_graph.hpp"
#include "services/workspace/metrics.hpp"
#include "ui/rest_api/router.hpp"
#include "util/json_writer.hpp"
#include "util/terminal_safe.hpp"

namespace quillmark::ui::rest_api {

namespace {

constexpr std::string_view k_package_not_found = "Package could not be found ";

// The record for one package: line count and coupling, as one JSON object.
struct PackageMetrics {
  std::uint64_t loc = 0;
  services::CouplingMetrics coupling_metrics;
};

void write_json(util::JsonWriter& writer, const PackageMetrics& metrics) {
  writer.start_object();
  writer.key("loc");
  writer.unsigned_integer(metrics.loc);
  writer.key("coupling_metrics");
  services::write_json(writer, metrics.coupling_metrics);
  writer.end_object();
}

// Both drawing documents, with the grouped one's sizes.
struct PackageGraphResponse {
  services::PackageGraph graph;
};

void write_json(util::JsonWriter& writer, const PackageGraphResponse& response) {
  const services::PackageGraph& graph = response.graph;
  writer.start_object();
  writer.key("module_amount");
  // Both counts are taken from the grouped document; the elements document adds no count.
  writer.unsigned_integer(graph.grouped.nodes.size());
  writer.key("deps_amount");
  writer.unsigned_integer(graph.grouped.links.size());
  writer.key("unoviz_data");
  services::write_json(writer, graph.grouped);
  writer.key("cytoscape_data");
  services::write_json(writer, graph.elements);
  writer.end_object();
}

Response get_package_metrics(const Context& context) {
  const std::optional<std::string_view> query = context.target.query;
  // No query string and no "package" pair both give 400. "package=" gives an empty name, which
  // still goes on to the lookup.
  const std::optional<std::string> name = query ? query_parameter(*query, "package") : std::nullopt;
  if (!name) return text_response(http::status::bad_request, "Missing 'package' query parameter");
  const std::filesystem::path& workspace_dir = context.workspace();
  const auto package_dir = scanner::locate_package_dir(workspace_dir, *name);
  if (!package_dir) {
    util::print_shown(stderr, "Failed to find package {}\n", *name);
    return text_response(http::status::bad_request, std::string(k_package_not_found));
  }
  // Steps run in order, and the first failure stops the rest: locate, count lines, then coupling.
  // Each failure is answered with 400.
  const auto loc = scanner::count_lines_of_code(*package_dir);
  if (!loc) {
    util::print_shown(stderr, "Failed to count LOC for package {}\n", *name);
    return text_response(http::status::bad_request, loc.error().message);
  }
  auto coupling = services::get_package_coupling(workspace_dir, *name);
  if (!coupling) {
    util::print_shown(stderr, "Failed to get metrics for package {}: {}\n", *name, coupling.error().message);
    return text_response(http::status::bad_request, coupling.error().message);
  }
  return json_response(PackageMetrics{*loc, std::move(*coupling)});
}

Response get_package_graph(const Context& context) {
  // The router matched "/packages/{package}/graph" and decoded one non-empty segment, so index 0
  // always exists here.
  const std::string& name = context.parameters.at(0);
  const auto package_dir = scanner::locate_package_dir(context.workspace(), name);
  if (!package_dir) {
    fmt::print(stderr, "Package could not be found\n");
    return text_response(http::status::bad_request, std::string(k_package_not_found));
  }
  return json_response(PackageGraphResponse{services::build_package_graph(*package_dir)});
}

}  // namespace

std::vector<Route> packages_routes() {
  return {{"/package-metrics", http::verb::get, get_package_metrics},
          {"/packages/{package}/graph", http::verb::get, get_package_graph}};
}

}  // namespace quillmark::ui::rest_api
