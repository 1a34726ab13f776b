#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/http.hpp"
#include "util/error.hpp"

// The REST API mounted below /api: one small route table per module, merged in
// the order workspace, persistence, packages, metrics, validation, explain.
//
// Adding an endpoint: write its handler in its module's .cpp (anonymous namespace),
//
//   Response get_thing(const Context& context) {
//     return json_or_500(services::get_thing(context.workspace()));
//   }
//
// and add one line to that module's table: {"/thing", http::verb::get, get_thing, Lane::heavy}.
// A new module also gets its `…_routes()` below and a place in `merge_routes`.
// The edge has judged the request before the handler runs (policy, method, path,
// parameters), so a handler only reads what it needs from its `Context` and answers.
namespace quillmark::ui::rest_api {

// Path parameters in pattern order, percent-decoded.
using PathParams = std::vector<std::string>;

// What a handler gets: the request, what the edge read from it once, and the
// workspace it works on. One per request, used by one thread.
class Context {
 public:
  Context(const Request& request, Target target, const PathParams& parameters,
          const std::optional<std::string>& directory);

  const Request& request;
  // The request target split once; the query is still encoded (`query_parameter`).
  const Target target;
  const PathParams& parameters;

  // The workspace directory, checked to hold a `Cargo.toml` when a handler first
  // asks (after its own refusals, which need no workspace) and kept for the rest of
  // the request. Stops with "No Cargo.toml found in the specified directory: {dir}".
  const std::filesystem::path& workspace() const;

 private:
  const std::optional<std::string>& m_directory;
  mutable std::optional<std::filesystem::path> m_workspace;
};

using Handler = Response (*)(const Context&);

// Which threads run a handler. `network`: the thread that read the request, as for
// files; only for constant answers that touch no file. `light`: reads and writes of
// the definition alone. `heavy`: anything that scans the workspace or reads its sources.
enum class Lane { network, light, heavy };

struct Route {
  std::string_view pattern;  // below /api, e.g. "/packages/{package}/graph"
  http::verb method;
  Handler handler;
  Lane lane = Lane::heavy;
};

// The usual tail of a handler: 200 with the value as JSON, or 500 with the
// error's text. The value is written by `write(JsonWriter&, const T&)`, by default
// the `write_json` beside its type.
template <class T, class Write>
Response json_or_500(const Result<T>& result, Write write) {
  if (!result) return text_response(http::status::internal_server_error, result.error().message);
  util::JsonWriter writer;
  write(writer, *result);
  return make_response(http::status::ok, writer.take(), "application/json");
}

template <class T>
Response json_or_500(const Result<T>& result) {
  if (!result) return text_response(http::status::internal_server_error, result.error().message);
  return json_response(*result);
}

// Every route of the API, in the modules' order. Built once, read-only afterwards,
// so it is shared by all threads without a lock. A route's pattern is matched
// segment by segment: literal segments compare byte for byte (still
// percent-encoded), a `{name}` segment takes one non-empty segment, which reaches
// the handler percent-decoded and must be UTF-8 text. GET routes answer HEAD too.
// Handlers get only requests the origin policy let through; they answer with the
// status and body of their endpoint, and a failure that stops them (an exception)
// is answered 500 by the caller.
const std::vector<Route>& api_router();

// A route found for a request, with its decoded parameters.
struct Call {
  const Route* route;
  PathParams parameters;
};

// What the route table makes of a request whose path lies below /api (`path` is
// the part after "/api"): the handler to run, or the router's own answer. A listed
// path with another method gets 405 with `Allow`; an unknown path gets 404; a path
// parameter that is not text gets 400 "Invalid URL: …".
std::variant<Call, Response> find_api_route(const Request& request, std::string_view path);

// Module route tables.
std::vector<Route> workspace_routes();
std::vector<Route> persistence_routes();
std::vector<Route> packages_routes();
std::vector<Route> metrics_routes();
std::vector<Route> validation_routes();
std::vector<Route> explain_routes();

}  // namespace quillmark::ui::rest_api
