/*
 * Routes API requests to handlers. api_router gathers every module's routes once, in a fixed
 * order. find_api_route compares the request path segment by segment with each pattern, where a
 * "{…}" segment captures any non-empty segment. The first route with the same method wins, and its
 * captures are percent-decoded and must be UTF-8. When a path matches only under other methods,
 * the answer is 405 with an Allow list; when it matches nothing, 404. Context hands handlers the
 * request, target and parameters, and resolves the workspace directory on first use.
 */
#include "ui/rest_api/router.hpp"

#include <fmt/core.h>

#include "path/path.hpp"
#include "util/percent.hpp"
#include "util/utf8.hpp"

namespace quillmark::ui::rest_api {

namespace {

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  // "/packages/x/graph" gives ["packages", "x", "graph"]. "/" gives [""], and a trailing slash
  // adds an empty last segment, so "/warnings/" does not match "/warnings".
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    const std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

// Percent-decodes a path segment; the result must be UTF-8 text.
Result<std::string> decode_segment(std::string_view segment) {
  std::string decoded = util::percent_decode(segment);
  // The error message repairs the bytes first, so it is always valid UTF-8 itself.
  if (!util::is_valid_utf8(decoded)) {
    return make_error(fmt::format("Cannot parse `{}` as UTF-8 text", util::to_valid_utf8(decoded)));
  }
  return decoded;
}

// Matches `path` against a pattern; the raw (still encoded) parameters on success.
std::optional<std::vector<std::string_view>> match(std::string_view pattern, std::string_view path) {
  const std::vector<std::string_view> expected = split_path(pattern);
  const std::vector<std::string_view> actual = split_path(path);
  // Segment counts must agree, so a parameter never covers more than one segment.
  if (expected.size() != actual.size()) return std::nullopt;
  std::vector<std::string_view> parameters;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].starts_with('{')) {
      // An empty segment, as in "/packages//graph", never fills a parameter.
      if (actual[i].empty()) return std::nullopt;
      parameters.push_back(actual[i]);
    } else if (expected[i] != actual[i]) {
      return std::nullopt;
    }
  }
  return parameters;
}

std::vector<Route> merge_routes() {
  std::vector<Route> routes;
  // This order is the order of matching, so an earlier module's route wins over a later one with
  // the same method and pattern.
  for (auto module :
       {workspace_routes, persistence_routes, packages_routes, metrics_routes, validation_routes, explain_routes}) {
    for (const Route& route : module()) routes.push_back(route);
  }
  return routes;
}

}  // namespace

const std::vector<Route>& api_router() {
  // Built once, on the first call; C++ makes this static's initialisation safe across threads.
  static const std::vector<Route> routes = merge_routes();
  return routes;
}

Context::Context(const Request& request, Target target, const PathParams& parameters,
                 const std::optional<std::string>& directory)
    : request(request), target(target), parameters(parameters), m_directory(directory) {}

const std::filesystem::path& Context::workspace() const {
  // The directory is resolved on the first call and cached in the mutable member, so handlers that
  // never ask skip the work.
  if (!m_workspace) m_workspace = path::resolve_workspace_dir(m_directory);
  return *m_workspace;
}

std::variant<Call, Response> find_api_route(const Request& request, std::string_view path) {
  // HEAD is matched as GET, so every GET route also answers HEAD.
  const http::verb method = request.method() == http::verb::head ? http::verb::get : request.method();
  for (const Route& route : api_router()) {
    if (route.method != method) continue;
    const auto raw_parameters = match(route.pattern, path);
    if (!raw_parameters) continue;
    Call call{&route, {}};
    for (const std::string_view raw : *raw_parameters) {
      auto decoded = decode_segment(raw);
      // A parameter that does not decode ends the search with 400; later routes are not tried.
      if (!decoded) return text_response(http::status::bad_request, "Invalid URL: " + decoded.error().message);
      call.parameters.push_back(std::move(*decoded));
    }
    return call;
  }
  std::string allowed;
  // Example: DELETE /architecture matches the GET and POST patterns and yields "GET,HEAD,POST", in
  // router order.
  for (const Route& route : api_router()) {
    if (!match(route.pattern, path)) continue;
    if (!allowed.empty()) allowed += ',';
    allowed += std::string(http::to_string(route.method));
    if (route.method == http::verb::get) allowed += ",HEAD";
  }
  if (allowed.empty()) return text_response(http::status::not_found, "Not Found");
  Response refused = make_response(http::status::method_not_allowed);
  refused.set(http::field::allow, allowed);
  return refused;
}

}  // namespace quillmark::ui::rest_api
