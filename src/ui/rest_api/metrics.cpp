#include "services/workspace/metrics.hpp"
#include "path/path.hpp"
#include "ui/rest_api/router.hpp"

namespace quillmark::ui::rest_api {

namespace {

Response get_architecture_metrics(const Request&, const PathParams&) {
  const auto metrics = services::get_workspace_metrics(path::resolve_workspace_dir());
  if (!metrics) return text_response(http::status::internal_server_error, metrics.error().message);
  return json_response(*metrics);
}

}  // namespace

std::vector<Route> metrics_routes() { return {{"/architecture-metrics", http::verb::get, get_architecture_metrics}}; }

}  // namespace quillmark::ui::rest_api
