#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/http.hpp"

// The REST API mounted below /api: one small route table per module, merged in
// the order workspace, persistence, packages, metrics, validation, explain.
namespace quillmark::ui::rest_api {

// Path parameters in pattern order, percent-decoded.
using PathParams = std::vector<std::string>;
using Handler = Response (*)(const Request&, const PathParams&);

// Which worker threads run a handler: `light` for reads and writes of the definition
// alone, `heavy` for anything that scans the workspace or reads its sources.
enum class Lane { light, heavy };

struct Route {
  std::string_view pattern;  // below /api, e.g. "/packages/{package}/graph"
  http::verb method;
  Handler handler;
  Lane lane = Lane::heavy;
};

// Every route of the API, in the modules' order. Built once, read-only afterwards,
// so it is shared by all threads without a lock. A route's pattern is matched
// segment by segment: literal segments compare byte for byte (still
// percent-encoded), a `{name}` segment takes one non-empty segment, which reaches
// the handler percent-decoded and must be UTF-8 text. GET routes answer HEAD too.
// Handlers get only requests the origin policy let through; they answer with the
// status and body of their endpoint, and a failure that stops them (an exception)
// is answered 500 by the caller. Adding an endpoint is one line in its module's table.
const std::vector<Route>& api_router();

// Answers a request whose path lies below /api (`path` is the part after "/api").
// A listed path with another method gets 405 with `Allow`; an unknown path gets
// 404; a path parameter that is not text gets 400 "Invalid URL: …".
Response route_api(const Request& request, std::string_view path);

// The route whose handler `route_api` runs for `request`, if any.
const Route* find_route(const Request& request, std::string_view path);

// Module route tables.
std::vector<Route> workspace_routes();
std::vector<Route> persistence_routes();
std::vector<Route> packages_routes();
std::vector<Route> metrics_routes();
std::vector<Route> validation_routes();
std::vector<Route> explain_routes();

}  // namespace quillmark::ui::rest_api
