#include "path/path.hpp"
#include "services/workspace/warnings.hpp"
#include "ui/definition_schema.hpp"
#include "ui/rest_api/router.hpp"
#include "util/json_writer.hpp"

// Read-only answers that explain a check: what in the definition checks less than it
// seems, and the definition file's schema.
namespace quillmark::ui::rest_api {

namespace {

Response get_warnings(const Request&, const PathParams&) {
  const auto warnings = services::get_definition_warnings(path::resolve_workspace_dir());
  if (!warnings) return text_response(http::status::internal_server_error, warnings.error().message);
  util::JsonWriter writer;
  writer.string_array(*warnings);
  return json_response(writer.take());
}

Response get_schema(const Request&, const PathParams&) {
  Response response = json_response(std::string(definition_schema()));
  response.set(http::field::content_type, "application/schema+json");
  return response;
}

}  // namespace

std::vector<Route> explain_routes() {
  return {{"/warnings", http::verb::get, get_warnings}, {"/schema", http::verb::get, get_schema}};
}

}  // namespace quillmark::ui::rest_api
