#include <algorithm>
#include <cctype>
#include <string>

#include "persistence/persistence.hpp"
#include "ui/rest_api/router.hpp"

namespace quillmark::ui::rest_api {

namespace {

// `application/json` or any `application/…+json`, parameters allowed.
bool is_json_content_type(std::string_view value) {
  std::string media(value.substr(0, value.find(';')));
  std::transform(media.begin(), media.end(), media.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto not_space = [](unsigned char c) { return !std::isspace(c); };
  media.erase(media.begin(), std::find_if(media.begin(), media.end(), not_space));
  media.erase(std::find_if(media.rbegin(), media.rend(), not_space).base(), media.end());
  if (!media.starts_with("application/")) return false;
  const std::string_view subtype = std::string_view(media).substr(12);
  return subtype == "json" || (subtype.ends_with("+json") && subtype.size() > 5);
}

Response get_architecture(const Context& context) { return json_or_500(persistence::load_config(context.workspace())); }

Response post_architecture(const Context& context) {
  const Request& request = context.request;
  const auto content_type = request.find(http::field::content_type);
  if (content_type == request.end() || !is_json_content_type(content_type->value())) {
    return text_response(http::status::unsupported_media_type,
                         "Expected request with `Content-Type: application/json`");
  }
  const auto config = persistence::read_config_classified(request.body());
  if (!config) {
    if (config.error().kind == persistence::ReadErrorKind::syntax) {
      return text_response(http::status::bad_request,
                           "Failed to parse the request body as JSON: " + config.error().message);
    }
    return text_response(http::status::unprocessable_entity,
                         "Failed to deserialize the JSON body into the target type: " + config.error().message);
  }
  if (auto saved = persistence::save_config(context.workspace(), *config); !saved) {
    return text_response(http::status::internal_server_error, saved.error().message);
  }
  return json_response(*config);
}

}  // namespace

std::vector<Route> persistence_routes() {
  // Definition reads and writes only: they keep their own lane while scans run.
  return {{"/architecture", http::verb::get, get_architecture, Lane::light},
          {"/architecture", http::verb::post, post_architecture, Lane::light}};
}

}  // namespace quillmark::ui::rest_api
