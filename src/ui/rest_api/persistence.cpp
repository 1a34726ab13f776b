/*
 * Reads and writes the architecture definition and the baseline of accepted violations. Both POST
 * routes accept only a JSON Content-Type. They parse the body, store it and echo the stored value.
 * A body that does not parse is reported differently from one with the wrong shape: 400 against
 * 422 for the definition, 422 for both in the baseline. GET /baseline also returns the accepted
 * entries that no stored violation matches any more. All four routes run in the light lane.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "persistence/persistence.hpp"
#include "services/workspace/baseline.hpp"
#include "ui/rest_api/router.hpp"
#include "util/json_writer.hpp"

namespace quillmark::ui::rest_api {

namespace {

// `application/json` or any `application/…+json`, parameters allowed.
bool is_json_content_type(std::string_view value) {
  // Parameters are cut at the first ';' before lowercasing and trimming, so "
  // Application/Vnd.x+JSON ; charset=utf-8" becomes "application/vnd.x+json".
  std::string media(value.substr(0, value.find(';')));
  std::transform(media.begin(), media.end(), media.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto not_space = [](unsigned char c) { return !std::isspace(c); };
  media.erase(media.begin(), std::find_if(media.begin(), media.end(), not_space));
  media.erase(std::find_if(media.rbegin(), media.rend(), not_space).base(), media.end());
  if (!media.starts_with("application/")) return false;
  // 12 is the length of "application/".
  const std::string_view subtype = std::string_view(media).substr(12);
  // The size test turns away a bare "+json": "application/+json" has subtype size 5 and is
  // refused.
  return subtype == "json" || (subtype.ends_with("+json") && subtype.size() > 5);
}

Response unsupported_media_type() {
  return text_response(http::status::unsupported_media_type, "Expected request with `Content-Type: application/json`");
}

bool has_json_body(const Request& request) {
  const auto content_type = request.find(http::field::content_type);
  // A missing Content-Type counts as not JSON, and the caller answers 415 before reading the body.
  return content_type != request.end() && is_json_content_type(content_type->value());
}

Response get_architecture(const Context& context) { return json_or_500(persistence::load_config(context.workspace())); }

Response post_architecture(const Context& context) {
  const Request& request = context.request;
  if (!has_json_body(request)) return unsupported_media_type();
  // The parse error tells a syntax failure from a shape failure, and that choice sets 400 or 422
  // below.
  const auto config = persistence::read_config_classified(request.body());
  if (!config) {
    if (config.error().kind == persistence::ReadErrorKind::syntax) {
      return text_response(http::status::bad_request,
                           "Failed to parse the request body as JSON: " + config.error().message);
    }
    return text_response(http::status::unprocessable_entity,
                         "Failed to deserialize the JSON body into the target type: " + config.error().message);
  }
  // Only a body that was read in full is saved; on a save failure the client gets 500 and no echo.
  if (auto saved = persistence::save_config(context.workspace(), *config); !saved) {
    return text_response(http::status::internal_server_error, saved.error().message);
  }
  // The echo is the parsed config, not the raw body.
  return json_response(*config);
}

// The accepted violations and which of them no stored violation matches. Reads only:
// a missing definition is not created here.
Response get_baseline(const Context& context) {
  const std::filesystem::path& dir = context.workspace();
  // The lock object lives until the handler returns, so both loads below happen while it is held.
  const persistence::DefinitionLock lock;
  const auto baseline = persistence::load_baseline(dir);
  if (!baseline) return text_response(http::status::internal_server_error, baseline.error().message);
  const auto violations = persistence::load_stored_violations(dir);
  if (!violations) return text_response(http::status::internal_server_error, violations.error().message);
  // load_baseline can succeed with no value; an absent baseline is read as an empty one, and stale
  // entries are then found against it.
  const persistence::Baseline accepted = baseline->value_or(persistence::Baseline{});
  util::JsonWriter writer;
  writer.start_object();
  writer.key("accepted");
  persistence::write_json(writer, accepted.accepted);
  writer.key("stale");
  persistence::write_json(writer, services::find_stale_entries(accepted, *violations));
  writer.end_object();
  return make_response(http::status::ok, writer.take(), "application/json");
}

Response post_baseline(const Context& context) {
  const Request& request = context.request;
  if (!has_json_body(request)) return unsupported_media_type();
  auto baseline = persistence::read_baseline(request.body());
  if (!baseline) {
    // Malformed JSON is refused with the same status as a wrong shape: either way the
    // body is no baseline, and the file stays as it was.
    const bool syntax = baseline.error().kind == persistence::ReadErrorKind::syntax;
    return text_response(http::status::unprocessable_entity,
                         (syntax ? "Failed to parse the request body as JSON: "
                                 : "Failed to deserialize the JSON body into the target type: ") +
                             baseline.error().message);
  }
  // The baseline is sorted before saving, so both the file and the echoed JSON come out in sorted
  // order.
  persistence::sort_baseline(*baseline);
  if (auto saved = persistence::save_baseline(context.workspace(), *baseline); !saved) {
    return text_response(http::status::internal_server_error, saved.error().message);
  }
  return json_response(*baseline);
}

}  // namespace

std::vector<Route> persistence_routes() {
  // Definition reads and writes only: they keep their own lane while scans run.
  return {{"/architecture", http::verb::get, get_architecture, Lane::light},
          {"/architecture", http::verb::post, post_architecture, Lane::light},
          {"/baseline", http::verb::get, get_baseline, Lane::light},
          {"/baseline", http::verb::post, post_baseline, Lane::light}};
}

}  // namespace quillmark::ui::rest_api
