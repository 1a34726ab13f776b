#include "path/path.hpp"
#include "persistence/config.hpp"
#include "services/workspace/rule_validation.hpp"
#include "ui/rest_api/router.hpp"

namespace quillmark::ui::rest_api {

namespace {

// A full validation run: it rewrites the definition file, also for HEAD.
Response get_validations(const Request&, const PathParams&) {
  const auto violations = services::validate_rules(path::resolve_workspace_dir());
  if (!violations) return text_response(http::status::internal_server_error, violations.error().message);
  return json_response(*violations);
}

}  // namespace

std::vector<Route> validation_routes() { return {{"/validations", http::verb::get, get_validations}}; }

}  // namespace quillmark::ui::rest_api
