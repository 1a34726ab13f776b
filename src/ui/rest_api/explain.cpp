#include "path/path.hpp"
#include "services/workspace/explanations.hpp"
#include "ui/definition_schema.hpp"
#include "ui/rest_api/router.hpp"
#include "util/json_writer.hpp"

// Read-only answers that explain a check: what in the definition checks less than it
// seems, and where each stored violation lives in the code.
namespace quillmark::ui::rest_api {

namespace {

Response get_warnings(const Request&, const PathParams&) {
  const auto run = services::read_stored_run(path::resolve_workspace_dir(), services::ExplanationParts::warnings);
  if (!run) return text_response(http::status::internal_server_error, run.error().message);
  const services::Explanations explanations = services::explain(*run, run->violations, services::ExplanationParts::warnings);
  util::JsonWriter writer;
  writer.string_array(explanations.warnings);
  return make_response(http::status::ok, writer.take(), "application/json");
}

void write_location(util::JsonWriter& writer, const services::SourceLocation& location, bool with_column) {
  writer.start_object();
  writer.key("path");
  writer.string(location.path);
  writer.key("line");
  writer.unsigned_integer(location.line);
  if (with_column) {
    writer.key("column");
    writer.unsigned_integer(location.column);
  }
  writer.key("text");
  writer.string(location.text);
  writer.end_object();
}

Response get_evidence(const Request&, const PathParams&) {
  const auto run = services::read_stored_run(path::resolve_workspace_dir(), services::ExplanationParts::evidence);
  if (!run) return text_response(http::status::internal_server_error, run.error().message);
  const services::Explanations explanations = services::explain(*run, run->violations, services::ExplanationParts::evidence);
  util::JsonWriter writer;
  writer.start_array();
  for (const services::ViolationEvidence& item : explanations.evidence) {
    writer.start_object();
    for (const auto& [key, value] : {std::pair{"from_package", &item.violation.from_package},
                                     {"from_layer", &item.violation.from_layer},
                                     {"to_package", &item.violation.to_package},
                                     {"to_layer", &item.violation.to_layer}}) {
      writer.key(key);
      writer.string(*value);
    }
    writer.key("manifest");
    if (item.manifest) {
      write_location(writer, *item.manifest, false);
    } else {
      writer.null();
    }
    writer.key("uses");
    writer.start_array();
    for (const services::SourceLocation& use : item.uses) write_location(writer, use, true);
    writer.end_array();
    writer.key("uses_total");
    writer.unsigned_integer(item.uses_total);
    writer.key("macros_may_use");
    writer.boolean(item.macros_may_use);
    writer.key("passed_over");
    writer.string_array(item.passed_over);
    writer.key("search_stopped");
    writer.boolean(item.search_stopped);
    writer.end_object();
  }
  writer.end_array();
  return make_response(http::status::ok, writer.take(), "application/json");
}

Response get_schema(const Request&, const PathParams&) {
  return make_response(http::status::ok, std::string(definition_schema()), "application/schema+json");
}

}  // namespace

std::vector<Route> explain_routes() {
  return {{"/warnings", http::verb::get, get_warnings},
          {"/evidence", http::verb::get, get_evidence},
          {"/schema", http::verb::get, get_schema}};
}

}  // namespace quillmark::ui::rest_api
