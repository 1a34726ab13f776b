/*
 * Turns one HTTP request into one response in two steps, so a caller can learn where a request
 * should run before running it. `classify` applies the origin policy first, then sorts the request
 * into application files, an unrouted API path or a route call, and `lane` reads the chosen thread
 * lane from it. `respond` runs that choice, turns exceptions into 500 answers, adds cross-origin
 * headers to everything but policy refusals, and strips bodies from HEAD answers. `dispatch` does
 * both steps at once, on the calling thread.
 */
#include "ui/dispatch.hpp"

#include <exception>

#include <fmt/core.h>

#include "ui/static_files.hpp"
#include "util/terminal_safe.hpp"

namespace quillmark::ui {

namespace {

Response failure_response(std::string_view message) {
  util::print_shown(stderr, "{}\n", message);
  // The message also becomes the response body.
  return text_response(http::status::internal_server_error, std::string(message));
}

// `Refused` never reaches this function, because `respond` answers it first, so anything not a
// call or unrouted is `Files`.
Response run(const Classified& classified, const Request& request, const App& app) {
  if (const auto* call = std::get_if<rest_api::Call>(&classified.action)) {
    const rest_api::Context context(request, classified.target, call->parameters, app.directory);
    return call->route->handler(context);
  }
  if (const auto* unrouted = std::get_if<Classified::Unrouted>(&classified.action)) return unrouted->response;
  return static_file_handler(request, app.files);
}

}  // namespace

rest_api::Lane Classified::lane() const {
  const auto* call = std::get_if<rest_api::Call>(&action);
  return call ? call->route->lane : rest_api::Lane::network;
}

Classified classify(const Request& request, const App& app, Peer peer) {
  const Target target = split_target(request.target());
  // The policy is checked before the path, so a refused request reaches no route and no file.
  if (auto answered = answer_by_policy(request, peer, app.remote_peers)) {
    return {Classified::Refused{std::move(*answered)}, target};
  }
  if (!is_api_path(target.path)) return {Classified::Files{}, target};
  // `substr(4)` strips the leading "/api", so "/api/events" is looked up as "/events".
  auto found = rest_api::find_api_route(request, target.path.substr(4));
  if (auto* call = std::get_if<rest_api::Call>(&found)) return {std::move(*call), target};
  return {Classified::Unrouted{std::move(std::get<Response>(found))}, target};
}

Response respond(const Classified& classified, const Request& request, const App& app) {
  Response response;
  if (const auto* refused = std::get_if<Classified::Refused>(&classified.action)) {
    response = refused->response;
  } else {
    try {
      response = run(classified, request, app);
    } catch (const std::exception& failure) {
      response = failure_response(failure.what());
    }
    // Refusals keep exactly the headers the policy gave them.
    add_cross_origin_headers(request, response);
  }
  // Sets Content-Length from the body, which HEAD needs before the body is cleared below.
  response.prepare_payload();
  if (request.method() == http::verb::head) {
    // Same headers, Content-Length included, and no body.
    const std::size_t length = response.body().size();
    response.body().clear();
    // The length is set again after clearing, so a HEAD answer reports the size a GET would have
    // sent.
    response.content_length(length);
  }
  return response;
}

Response dispatch(const Request& request, const App& app, Peer peer) {
  return respond(classify(request, app, peer), request, app);
}

}  // namespace quillmark::ui
