#include "persistence/config.hpp"
#include "services/workspace/rule_validation.hpp"
#include "ui/rest_api/router.hpp"

namespace quillmark::ui::rest_api {

namespace {

// A full validation run: it rewrites the definition file, also for HEAD.
Response get_validations(const Context& context) { return json_or_500(services::validate_rules(context.workspace())); }

}  // namespace

std::vector<Route> validation_routes() { return {{"/validations", http::verb::get, get_validations}}; }

}  // namespace quillmark::ui::rest_api
