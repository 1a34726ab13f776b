#include "scanner/workspace/graph_creation.hpp"
#include "ui/rest_api/router.hpp"

namespace quillmark::ui::rest_api {

namespace {

// Scan failures stop the request; they have no answer of their own here.
Response get_dependency_graph(const Context& context) {
  return json_response(scanner::scan_workspace(context.workspace()));
}

}  // namespace

std::vector<Route> workspace_routes() { return {{"/dependency-graph", http::verb::get, get_dependency_graph}}; }

}  // namespace quillmark::ui::rest_api
