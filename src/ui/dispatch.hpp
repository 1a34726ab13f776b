#pragma once

#include <optional>

#include "ui/app.hpp"
#include "ui/http.hpp"
#include "ui/origin_policy.hpp"
#include "ui/rest_api/router.hpp"

namespace quillmark::ui {

// One request to one response: the policy (strict framing, peer, origin and host),
// then the API or the files. A stop or any other failure inside a handler is
// answered 500 with its message (also written to standard error); the server goes
// on. A response without keep-alive asks the connection to end after it.
Response dispatch(const Request& request, const App& app, Peer peer = Peer::loopback);

// The lane of the handler that `dispatch` runs for `request`; none when it runs no
// handler (files, refusals, unknown API paths), which is quick on any thread.
std::optional<rest_api::Lane> handler_lane(const Request& request, const App& app, Peer peer);

}  // namespace quillmark::ui
