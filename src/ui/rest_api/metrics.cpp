/*
 * Serves the workspace's coupling metrics as JSON at /architecture-metrics, through json_or_500
 * like the other read-only handlers.
 */
#include "services/workspace/metrics.hpp"
#include "ui/rest_api/router.hpp"

namespace quillmark::ui::rest_api {

namespace {

Response get_architecture_metrics(const Context& context) {
  return json_or_500(services::get_workspace_metrics(context.workspace()));
}

}  // namespace

std::vector<Route> metrics_routes() { return {{"/architecture-metrics", http::verb::get, get_architecture_metrics}}; }

}  // namespace quillmark::ui::rest_api
