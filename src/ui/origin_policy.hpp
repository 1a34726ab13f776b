#pragma once

#include <optional>

#include "ui/app.hpp"
#include "ui/http.hpp"

// Who may talk to the local server, and in which form. The API writes files in the
// user's workspace, so only pages served from this machine may call it: requests
// from other machines are refused unless the user lets them in, a loopback
// `Origin` is echoed back, any other origin is refused, an API request that a
// browser marks cross-site without an `Origin` is refused, and a `Host` that is a
// DNS name other than `localhost` is refused too (a rebound name would otherwise
// reach the server as a same-origin request of a foreign site). Requests whose
// headers could be read two ways are refused before any of that is judged.
namespace quillmark::ui {

// The connection's peer address: this machine's loopback or another address.
enum class Peer { loopback, other };

// The answer the policy gives by itself: 400 for ambiguous framing (two `Host` or
// `Origin` headers, HTTP/1.1 without `Host`, a transfer coding that does not end
// in `chunked`; the last also without keep-alive, since the body's end is
// unknown), 403 for a refused peer, origin or host, 200 for a preflight. None when
// the request goes on to the routes.
std::optional<Response> answer_by_policy(const Request& request, Peer peer, RemotePeers remote_peers);

// Adds the cross-origin headers to a response of a request that the policy let through.
void add_cross_origin_headers(const Request& request, Response& response);

}  // namespace quillmark::ui
