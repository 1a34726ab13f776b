/*
 * Answers three read-only GET routes about a check. The warnings and evidence handlers ask the
 * workspace services and hand the result to json_or_500 along with a writer for its value. The
 * schema handler returns a fixed document and reads no workspace. Evidence is written by hand: for
 * each violation, its four endpoints, the manifest location or null, the use sites with their
 * total, and the search flags.
 */
#include "services/workspace/explanations.hpp"
#include "ui/definition_schema.hpp"
#include "ui/rest_api/router.hpp"
#include "util/json_writer.hpp"

// Read-only answers that explain a check: what in the definition checks less than it
// seems, and where each stored violation lives in the code.
namespace quillmark::ui::rest_api {

namespace {

Response get_warnings(const Context& context) {
  return json_or_500(
      services::get_definition_warnings(context.workspace()),
      [](util::JsonWriter& writer, const std::vector<std::string>& warnings) { writer.string_array(warnings); });
}

void write_location(util::JsonWriter& writer, const services::SourceLocation& location) {
  writer.start_object();
  writer.key("path");
  writer.string(location.path);
  writer.key("line");
  writer.unsigned_integer(location.line);
  writer.key("column");
  writer.unsigned_integer(location.column);
  writer.key("text");
  writer.string(location.text);
  writer.end_object();
}

void write_evidence(util::JsonWriter& writer, const std::vector<services::ViolationEvidence>& evidence) {
  writer.start_array();
  for (const services::ViolationEvidence& item : evidence) {
    writer.start_object();
    // Pairs hold pointers into the violation, so building the list copies no strings.
    for (const auto& [key, value] : {std::pair{"from_package", &item.violation.from_package},
                                     {"from_layer", &item.violation.from_layer},
                                     {"to_package", &item.violation.to_package},
                                     {"to_layer", &item.violation.to_layer}}) {
      writer.key(key);
      writer.string(*value);
    }
    writer.key("manifest");
    // With no manifest location, "manifest" is written as null rather than left out, so the key is
    // always there.
    if (item.manifest) {
      write_location(writer, *item.manifest);
    } else {
      writer.null();
    }
    writer.key("uses");
    writer.start_array();
    for (const services::SourceLocation& use : item.uses) write_location(writer, use);
    writer.end_array();
    // uses_total is written from its own field, apart from the number of entries in "uses".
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
}

Response get_evidence(const Context& context) {
  return json_or_500(services::get_violation_evidence(context.workspace()), write_evidence);
}

// A constant: answered like a file, never behind workspace work.
Response get_schema(const Context&) {
  return make_response(http::status::ok, std::string(definition_schema()), "application/schema+json");
}

}  // namespace

std::vector<Route> explain_routes() {
  return {{"/warnings", http::verb::get, get_warnings},
          {"/evidence", http::verb::get, get_evidence},
          {"/schema", http::verb::get, get_schema, Lane::network}};
}

}  // namespace quillmark::ui::rest_api
