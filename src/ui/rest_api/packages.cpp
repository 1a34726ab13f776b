#include <optional>
#include <string>

#include <fmt/core.h>

#include "path/path.hpp"
#include "scanner/package/extraction.hpp"
#include "scanner/package/lines_of_code.hpp"
#include "services/package_graph/package_graph.hpp"
#include "services/workspace/metrics.hpp"
#include "ui/rest_api/router.hpp"
#include "util/json_writer.hpp"
#include "util/percent.hpp"
#include "util/utf8.hpp"

namespace quillmark::ui::rest_api {

namespace {

constexpr std::string_view k_package_not_found = "Package could not be found ";

// One form-encoded query component as text; bytes that are not UTF-8 become U+FFFD.
std::string form_decode(std::string_view component) {
  return util::to_valid_utf8(util::percent_decode(component, util::PlusSign::blank));
}

// The first `name` pair of the request's query string.
std::optional<std::string> query_parameter(const Request& request, std::string_view name) {
  const std::string_view target = request.target();
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    if (form_decode(pair.substr(0, equals)) != name) continue;
    return equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

Response get_package_metrics(const Request& request, const PathParams&) {
  const std::optional<std::string> name = query_parameter(request, "package");
  if (!name) return text_response(http::status::bad_request, "Missing 'package' query parameter");
  const std::filesystem::path workspace_dir = path::resolve_workspace_dir();
  const auto package_dir = scanner::locate_package_dir(workspace_dir, *name);
  if (!package_dir) {
    fmt::print(stderr, "Failed to find package {}\n", *name);
    return text_response(http::status::bad_request, std::string(k_package_not_found));
  }
  const auto loc = scanner::count_lines_of_code(*package_dir);
  if (!loc) {
    fmt::print(stderr, "Failed to count LOC for package {}\n", *name);
    return text_response(http::status::bad_request, loc.error().message);
  }
  const auto coupling = services::get_package_coupling(workspace_dir, *name);
  if (!coupling) {
    fmt::print(stderr, "Failed to get metrics for package {}: {}\n", *name, coupling.error().message);
    return text_response(http::status::bad_request, coupling.error().message);
  }
  util::JsonWriter writer;
  writer.start_object();
  writer.key("loc");
  writer.unsigned_integer(*loc);
  writer.key("coupling_metrics");
  writer.raw_json(services::to_json(*coupling));
  writer.end_object();
  return json_response(writer.take());
}

Response get_package_graph(const Request&, const PathParams& parameters) {
  const std::string& name = parameters.at(0);
  const auto package_dir = scanner::locate_package_dir(path::resolve_workspace_dir(), name);
  if (!package_dir) {
    fmt::print(stderr, "Package could not be found\n");
    return text_response(http::status::bad_request, std::string(k_package_not_found));
  }
  const services::PackageGraph graph = services::build_package_graph(*package_dir);
  util::JsonWriter writer;
  writer.start_object();
  writer.key("module_amount");
  writer.unsigned_integer(graph.grouped.nodes.size());
  writer.key("deps_amount");
  writer.unsigned_integer(graph.grouped.links.size());
  writer.key("unoviz_data");
  writer.raw_json(services::to_json(graph.grouped));
  writer.key("cytoscape_data");
  writer.raw_json(services::to_json(graph.elements));
  writer.end_object();
  return json_response(writer.take());
}

}  // namespace

std::vector<Route> packages_routes() {
  return {{"/package-metrics", http::verb::get, get_package_metrics},
          {"/packages/{package}/graph", http::verb::get, get_package_graph}};
}

}  // namespace quillmark::ui::rest_api
