#pragma once

#include <variant>

#include "ui/app.hpp"
#include "ui/http.hpp"
#include "ui/origin_policy.hpp"
#include "ui/rest_api/router.hpp"

namespace quillmark::ui {

// A request judged once from its line and headers, before anything runs: who
// answers it, with what the edge read from it, and on which threads.
struct Classified {
  // The policy's own answer (strict framing, peer, origin, host, preflight): sent as it is.
  struct Refused {
    Response response;
  };
  // The web application's files.
  struct Files {};
  // Below /api with no handler to run: the router's 404, 405 or 400 "Invalid URL".
  struct Unrouted {
    Response response;
  };
  std::variant<Refused, Files, Unrouted, rest_api::Call> action;
  Target target;

  // Where `respond` may run: `network` for all but the handlers of the other lanes.
  rest_api::Lane lane() const;
};

Classified classify(const Request& request, const App& app, Peer peer);

// The response to a classified request; a handler runs on the calling thread. A
// stop or any other failure inside a handler is answered 500 with its message
// (also written to standard error). A response without keep-alive asks the
// connection to end after it. `classified` must come from this `request`.
Response respond(const Classified& classified, const Request& request, const App& app);

// One request to one response: `respond` to `classify`.
Response dispatch(const Request& request, const App& app, Peer peer = Peer::loopback);

}  // namespace quillmark::ui
