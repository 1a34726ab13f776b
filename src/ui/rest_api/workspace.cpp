#include <charconv>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "scanner/workspace/graph_creation.hpp"
#include "services/workspace/proposal.hpp"
#include "ui/rest_api/router.hpp"

namespace quillmark::ui::rest_api {

namespace {

// Scan failures stop the request; they have no answer of their own here.
Response get_dependency_graph(const Context& context) {
  return json_response(scanner::scan_workspace(context.workspace()));
}

// `layers` absent: the server picks. Anything but a plain number in range is refused,
// so that "3.5", "+4" or " 4" never silently become some other count.
std::optional<int> read_layer_count(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty() || text.front() == '-') {
    return std::nullopt;
  }
  if (value < services::k_min_proposed_layers || value > services::k_max_proposed_layers) return std::nullopt;
  return value;
}

Response get_proposal(const Context& context) {
  const std::optional<std::string_view> query = context.target.query;
  std::optional<int> layer_count;
  if (const std::optional<std::string> text = query ? query_parameter(*query, "layers") : std::nullopt) {
    layer_count = read_layer_count(*text);
    if (!layer_count) {
      return text_response(http::status::bad_request,
                           fmt::format("The number of layers must be a whole number from {} to {}, not `{}`",
                                       services::k_min_proposed_layers, services::k_max_proposed_layers, *text));
    }
  }
  return json_response(services::get_proposal(context.workspace(), layer_count));
}

}  // namespace

std::vector<Route> workspace_routes() {
  return {{"/dependency-graph", http::verb::get, get_dependency_graph}, {"/proposal", http::verb::get, get_proposal}};
}

}  // namespace quillmark::ui::rest_api
