#pragma once

#include <optional>

#include "ui/http.hpp"

// Who may talk to the local server. The API writes files in the user's workspace, so
// only pages served from this machine may call it from a browser: a loopback
// `Origin` is echoed back, any other origin is refused, and a `Host` that is a DNS
// name other than `localhost` is refused too (a rebound name would otherwise reach
// the server as a same-origin request of a foreign site).
namespace quillmark::ui {

// The answer the policy gives by itself: 403 for a refused origin or host, 200 for a
// preflight. None when the request goes on to the routes.
std::optional<Response> answer_by_policy(const Request& request);

// Adds the cross-origin headers to a response of a request that the policy let through.
void add_cross_origin_headers(const Request& request, Response& response);

}  // namespace quillmark::ui
