#include "ui/dispatch.hpp"

#include <exception>

#include <fmt/core.h>

#include "ui/static_files.hpp"
#include "util/terminal_safe.hpp"

namespace quillmark::ui {

namespace {

Response route(const Request& request, const App& app) {
  const std::string_view path = split_target(request.target()).path;
  if (is_api_path(path)) return rest_api::route_api(request, path.substr(4));
  return static_file_handler(request, app.files);
}

Response failure_response(std::string_view message) {
  util::print_shown(stderr, "{}\n", message);
  return text_response(http::status::internal_server_error, std::string(message));
}

}  // namespace

Response dispatch(const Request& request, const App& app, Peer peer) {
  Response response;
  if (auto answered = answer_by_policy(request, peer, app.remote_peers)) {
    response = std::move(*answered);
  } else {
    try {
      response = route(request, app);
    } catch (const std::exception& failure) {
      response = failure_response(failure.what());
    }
    add_cross_origin_headers(request, response);
  }
  response.prepare_payload();
  if (request.method() == http::verb::head) {
    // Same headers, Content-Length included, and no body.
    const std::size_t length = response.body().size();
    response.body().clear();
    response.content_length(length);
  }
  return response;
}

std::optional<rest_api::Lane> handler_lane(const Request& request, const App& app, Peer peer) {
  if (answer_by_policy(request, peer, app.remote_peers)) return std::nullopt;
  const std::string_view path = split_target(request.target()).path;
  if (!is_api_path(path)) return std::nullopt;
  const rest_api::Route* route = rest_api::find_route(request, path.substr(4));
  if (!route) return std::nullopt;
  return route->lane;
}

}  // namespace quillmark::ui
