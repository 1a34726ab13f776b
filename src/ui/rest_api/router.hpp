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

struct Route {
  std::string_view pattern;  // below /api, e.g. "/packages/{package}/graph"
  http::verb method;
  Handler handler;
};

const std::vector<Route>& api_router();

// Answers a request whose path lies below /api (`path` is the part after "/api").
// GET routes answer HEAD too; a listed path with another method gets 405 with
// `Allow`; an unknown path gets 404.
Response route_api(const Request& request, std::string_view path);

// Module route tables.
std::vector<Route> workspace_routes();
std::vector<Route> persistence_routes();
std::vector<Route> packages_routes();
std::vector<Route> metrics_routes();
std::vector<Route> validation_routes();
std::vector<Route> explain_routes();

}  // namespace quillmark::ui::rest_api
