/*
 * Tests dispatch, the single entry that turns an HTTP request into a response. It serves embedded
 * static files with a fallback to index.html, and echoes only loopback origins. It refuses
 * ambiguous framing, foreign hosts, unlisted remote peers and cross-site API calls. It runs API
 * handlers against a workspace directory. classify is checked alongside, and it picks the lane
 * (network, light or heavy) a request would run on. Requests come from one helper that always sets
 * a loopback Host, so each case changes only the header under test.
 */
#include "ui/dispatch.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "ui/static_files.hpp"

namespace quillmark::ui {
namespace {

using quillmark::testing::read_all;
using quillmark::testing::TempDir;

// Embedded files the App serves; the keys are paths with no leading slash.
constexpr EmbeddedFile k_files[] = {
    {"_app/env.js", "export const env={}"},
    {"docs/index.html", "<p>docs</p>"},
    {"favicon.png", "\x89PNG"},
    {"index.html", "<!doctype html>"},
};

const App k_app{k_files};

// Version 11 means HTTP/1.1, and the default Host of localhost:5065 passes the host check.
// prepare_payload sets Content-Length from the body, so an empty body gives length 0.
Request request(http::verb method, std::string target, std::vector<std::pair<http::field, std::string>> headers = {},
                std::string body = "") {
  Request req{method, target, 11};
  req.set(http::field::host, "localhost:5065");
  for (const auto& [field, value] : headers) req.set(field, value);
  req.body() = std::move(body);
  req.prepare_payload();
  return req;
}

struct Expect {
  unsigned status;
  std::string content_type;
  std::string body;
};

// Compares status, Content-Type and body only; other headers are checked where a test needs them.
void expect_response(const Response& response, const Expect& expected) {
  EXPECT_EQ(response.result_int(), expected.status);
  EXPECT_EQ(response[http::field::content_type], expected.content_type);
  EXPECT_EQ(response.body(), expected.body);
}

// Any path that is not an embedded file is served index.html, so "/packages/core" and the encoded
// "/_app%2Fenv.js" both get it. The percent-encoded slash is not taken as a separator. The query
// is dropped, repeated slashes collapse, a backslash acts as a slash, and "/docs" finds
// docs/index.html. The method does not matter, so POST gets the file too. Absolute-form targets
// with a loopback host are served like plain paths.
TEST(StaticFiles, LookupOrderAndMediaTypes) {
  struct Case {
    http::verb method;
    std::string target;
    Expect expected;
  };
  const std::vector<Case> cases = {
      {http::verb::get, "/", {200, "text/html", "<!doctype html>"}},
      {http::verb::get, "/index.html", {200, "text/html", "<!doctype html>"}},
      {http::verb::get, "/packages/core", {200, "text/html", "<!doctype html>"}},
      {http::verb::get, "/_app/env.js?x=1", {200, "text/javascript", "export const env={}"}},
      {http::verb::get, "/_app%2Fenv.js", {200, "text/html", "<!doctype html>"}},
      {http::verb::get, "//favicon.png", {200, "image/png", "\x89PNG"}},
      {http::verb::post, "/favicon.png", {200, "image/png", "\x89PNG"}},
      {http::verb::get, "/docs", {200, "text/html", "<p>docs</p>"}},
      {http::verb::get, "/_app\\env.js", {200, "text/javascript", "export const env={}"}},
      {http::verb::get, "http://localhost:5065/favicon.png?x", {200, "image/png", "\x89PNG"}},
      {http::verb::get, "HTTP://127.0.0.1", {200, "text/html", "<!doctype html>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    expect_response(dispatch(request(c.method, c.target), k_app), c.expected);
  }
  // An App with no embedded files has no index.html to fall back on, so it answers a plain 404.
  const Response missing = dispatch(request(http::verb::get, "/x"), App{});
  EXPECT_EQ(missing.result_int(), 404);
  EXPECT_EQ(missing.body(), "404 Not Found");

  // Extensions match regardless of case. A name that only starts with a dot has no extension and
  // gets the generic binary type, as does an unknown extension.
  EXPECT_EQ(media_type("a/b.CSS"), "text/css");
  EXPECT_EQ(media_type("_app/version.json"), "application/json");
  EXPECT_EQ(media_type(".hidden"), "application/octet-stream");
  EXPECT_EQ(media_type("file.unknown"), "application/octet-stream");
}

TEST(OriginPolicy, LoopbackOriginsEchoedOthersRefused) {
  struct Case {
    std::vector<std::pair<http::field, std::string>> headers;
    unsigned status;
    std::string allow_origin;
  };
  const std::vector<Case> cases = {
      {{}, 200, ""},
      {{{http::field::origin, "http://localhost:5173"}}, 200, "http://localhost:5173"},
      {{{http::field::origin, "https://127.0.0.2"}}, 200, "https://127.0.0.2"},
      {{{http::field::origin, "http://[::1]:5065"}}, 200, "http://[::1]:5065"},
      {{{http::field::origin, "http://0.0.0.0:5065"}}, 200, "http://0.0.0.0:5065"},
      {{{http::field::origin, "http://evil.example"}}, 403, ""},
      {{{http::field::origin, "http://localhost.evil.example"}}, 403, ""},
      {{{http::field::origin, "null"}}, 403, ""},
      {{{http::field::origin, "file://"}}, 403, ""},
      {{{http::field::host, "evil.example:5065"}}, 403, ""},
      {{{http::field::host, "192.168.1.20:5065"}}, 200, ""},
      {{{http::field::host, "[::1]:5065"}}, 200, ""},
      {{{http::field::host, "LOCALHOST"}}, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.headers.empty() ? std::string() : c.headers.front().second));
    const Response response = dispatch(request(http::verb::get, "/", c.headers), k_app);
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(response[http::field::access_control_allow_origin], c.allow_origin);
    // Vary is the same on every answer, refusals included, so caches never reuse an answer across
    // origins or preflight headers.
    EXPECT_EQ(response[http::field::vary], "origin, access-control-request-method, access-control-request-headers");
  }

  // A preflight from a loopback origin gets an empty 200 listing the methods and the one request
  // header the API accepts.
  const Response preflight = dispatch(
      request(http::verb::options, "/api/architecture",
              {{http::field::origin, "http://localhost:5065"}, {http::field::access_control_request_method, "POST"}}),
      k_app);
  EXPECT_EQ(preflight.result_int(), 200);
  EXPECT_EQ(preflight.body(), "");
  EXPECT_EQ(preflight[http::field::access_control_allow_origin], "http://localhost:5065");
  EXPECT_EQ(preflight[http::field::access_control_allow_methods], "GET,POST");
  EXPECT_EQ(preflight[http::field::access_control_allow_headers], "content-type");
}

// Headers that two readers could read two ways are refused before anything else is
// judged; so are other machines unless let in, and API requests that a browser
// marks cross-site without telling their origin.
TEST(Policy, StrictFramingPeersAndCrossSiteRequests) {
  // peer is where the connection came from. remote is whether the App lets other machines in, and
  // it is used only for the classify check.
  struct Case {
    std::string name;
    Request req;
    Peer peer;
    RemotePeers remote;
    unsigned status;
    std::string body;
    bool keep_alive;
  };
  // insert adds a second field instead of replacing the first, which is how duplicate Host and
  // Origin headers are made.
  const auto with_extra = [](Request req, auto field, std::string value) {
    req.insert(field, value);
    return req;
  };
  Request no_host = request(http::verb::get, "/");
  no_host.erase(http::field::host);
  // HTTP/1.0 does not require Host, so this copy is expected to pass while no_host, as HTTP/1.1,
  // is refused.
  Request http10_no_host = no_host;
  http10_no_host.version(10);
  const Request api = request(http::verb::get, "/api/validations");
  const std::string remote_text =
      "Requests from other machines are refused; set QUILLMARK_ALLOW_REMOTE=1 to allow them";
  // Transfer-Encoding cases close the connection (keep_alive false) because the body's length
  // cannot be known from those headers. The other refusals keep it open. A coding list counts only
  // if it ends in chunked, so "xchunked" and "chunked, identity" both fail.
  const std::vector<Case> cases = {
      {"two hosts", with_extra(api, http::field::host, "evil.example"), Peer::loopback, RemotePeers::refused, 400,
       "Bad Request", true},
      {"two hosts, same value", with_extra(api, http::field::host, "localhost:5065"), Peer::loopback,
       RemotePeers::refused, 400, "Bad Request", true},
      {"HTTP/1.1 without host", no_host, Peer::loopback, RemotePeers::refused, 400, "Bad Request", true},
      {"two origins",
       with_extra(request(http::verb::get, "/", {{http::field::origin, "http://localhost"}}), http::field::origin,
                  "http://evil.example"),
       Peer::loopback, RemotePeers::refused, 400, "Bad Request", true},
      {"gzip", request(http::verb::post, "/api/architecture", {{http::field::transfer_encoding, "gzip"}}),
       Peer::loopback, RemotePeers::refused, 400, "Bad Request", false},
      {"xchunked", request(http::verb::post, "/", {{http::field::transfer_encoding, "xchunked"}}), Peer::loopback,
       RemotePeers::refused, 400, "Bad Request", false},
      {"chunked, identity", request(http::verb::post, "/", {{http::field::transfer_encoding, "chunked, identity"}}),
       Peer::loopback, RemotePeers::refused, 400, "Bad Request", false},
      {"cross-site api request", with_extra(api, "Sec-Fetch-Site", "cross-site"), Peer::loopback, RemotePeers::refused,
       403, "Forbidden cross-site request", true},
      {"absolute form with a foreign host", request(http::verb::get, "http://evil.example/api/validations"),
       Peer::loopback, RemotePeers::refused, 403, "Forbidden host", true},
      {"other machine", api, Peer::other, RemotePeers::refused, 403, remote_text, true},
      {"other machine, preflight",
       request(http::verb::options, "/api/architecture",
               {{http::field::origin, "http://localhost"}, {http::field::access_control_request_method, "POST"}}),
       Peer::other, RemotePeers::refused, 403, remote_text, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Response response = dispatch(c.req, k_app, c.peer);
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(response.body(), c.body);
    EXPECT_EQ(response.keep_alive(), c.keep_alive);
    // Every refusal runs on the network lane whatever the App's remote setting, because no handler
    // runs.
    EXPECT_EQ(classify(c.req, App{k_files, c.remote}, c.peer).lane(), rest_api::Lane::network);
  }

  // What passes: HTTP/1.0 without Host, a loopback origin on a cross-site request
  // (the app at 127.0.0.1 calling the API at localhost), navigations, codings
  // that end in chunked, and other machines once they are let in.
  const App open_app{k_files, RemotePeers::allowed};
  // These run as Peer::other against open_app, so they also show that remote peers pass once
  // allowed.
  const std::vector<std::pair<std::string, Request>> passing = {
      {"HTTP/1.0 without host", http10_no_host},
      {"cross-site with a loopback origin",
       with_extra(request(http::verb::get, "/", {{http::field::origin, "http://127.0.0.1:5065"}}), "Sec-Fetch-Site",
                  "cross-site")},
      {"cross-site navigation", with_extra(request(http::verb::get, "/packages"), "Sec-Fetch-Site", "cross-site")},
      {"same-site request", with_extra(request(http::verb::get, "/"), "Sec-Fetch-Site", "same-site")},
      {"gzip, chunked", with_extra(request(http::verb::get, "/"), http::field::transfer_encoding, "gzip, Chunked")},
  };
  for (const auto& [name, req] : passing) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dispatch(req, open_app, Peer::other).result_int(), 200);
  }
}

// The app's lane for each kind of request: the network thread for what runs no
// handler and for constant answers.
TEST(Policy, HandlerLanes) {
  using rest_api::Lane;
  // Unknown paths, a wrong method, an undecodable path parameter and the constant schema answer
  // stay on the network lane. Architecture reads and writes are light. Validations, package graphs
  // and evidence are heavy, with HEAD taking the GET lane. A foreign origin is refused first, so
  // its path does not count.
  const std::vector<std::pair<Request, Lane>> cases = {
      {request(http::verb::get, "/"), Lane::network},
      {request(http::verb::get, "/api/nope"), Lane::network},
      {request(http::verb::put, "/api/architecture"), Lane::network},
      {request(http::verb::get, "/api/packages/a%FF/graph"), Lane::network},
      {request(http::verb::get, "/api/schema"), Lane::network},
      {request(http::verb::head, "/api/schema"), Lane::network},
      {request(http::verb::get, "/api/architecture"), Lane::light},
      {request(http::verb::post, "/api/architecture"), Lane::light},
      {request(http::verb::get, "http://localhost:5065/api/architecture"), Lane::light},
      {request(http::verb::head, "/api/validations"), Lane::heavy},
      {request(http::verb::get, "/api/packages/x/graph"), Lane::heavy},
      {request(http::verb::get, "/api/evidence"), Lane::heavy},
      {request(http::verb::get, "/api/dependency-graph", {{http::field::origin, "http://evil.example"}}),
       Lane::network},
  };
  for (const auto& [req, lane] : cases) {
    SCOPED_TRACE(std::string(req.target()));
    EXPECT_EQ(classify(req, k_app, Peer::loopback).lane(), lane);
  }
}

// Workspace with the single crate core. Pointing m_app.directory at it makes the API handlers read
// and write there.
class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    m_dir.write("crates/core/Cargo.toml", "[package]\nname = \"core\"\n");
    m_dir.write("crates/core/src/lib.rs", "pub fn f() {}\n");
    m_app.directory = m_dir.path().string();
  }
  // Path of the definition file the handlers create in the workspace.
  std::filesystem::path definition() const { return m_dir.path() / "architecture-def.json"; }
  TempDir m_dir;
  App m_app{k_files};
};

// All of these fail before the handler touches the workspace, which is why no definition file
// exists afterwards.
TEST_F(Api, RefusalsBeforeTheHandler) {
  const std::string valid =
      R"({"layers":[],"packages":[{"name":"core","dependencies":[],"description":"","responsibility":"x"}],)"
      R"("rules":[],"planned_packages":[],"domains":[],"rule_violations":[]})";
  const auto json = std::pair{http::field::content_type, std::string("application/json")};
  struct Case {
    std::string name;
    Request req;
    Expect expected;
  };
  // The expected texts are compared byte for byte, including the JSON positions and the trailing
  // space after "found".
  const std::vector<Case> cases = {
      {"no content type",
       request(http::verb::post, "/api/architecture", {}, valid),
       {415, "text/plain; charset=utf-8", "Expected request with `Content-Type: application/json`"}},
      {"text content type",
       request(http::verb::post, "/api/architecture", {{http::field::content_type, "text/plain"}}, valid),
       {415, "text/plain; charset=utf-8", "Expected request with `Content-Type: application/json`"}},
      {"malformed json",
       request(http::verb::post, "/api/architecture", {json}, "{\"layers\": [}"),
       {400, "text/plain; charset=utf-8",
        "Failed to parse the request body as JSON: expected value at line 1 column 13"}},
      {"missing member",
       request(http::verb::post, "/api/architecture", {json}, "{\"layers\":[]}"),
       {422, "text/plain; charset=utf-8",
        "Failed to deserialize the JSON body into the target type: missing field `packages` at line 1 column 13"}},
      {"method", request(http::verb::put, "/api/architecture"), {405, "", ""}},
      {"unknown api path", request(http::verb::get, "/api/nope"), {404, "text/plain; charset=utf-8", "Not Found"}},
      {"missing query",
       request(http::verb::get, "/api/package-metrics?name=x"),
       {400, "text/plain; charset=utf-8", "Missing 'package' query parameter"}},
      {"bad path parameter",
       request(http::verb::get, "/api/packages/a%FF/graph"),
       {400, "text/plain; charset=utf-8", "Invalid URL: Cannot parse `a\xEF\xBF\xBD` as UTF-8 text"}},
      {"unknown package",
       request(http::verb::get, "/api/packages/nosuch/graph"),
       {400, "text/plain; charset=utf-8", "Package could not be found "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_response(dispatch(c.req, m_app), c.expected);
  }
  EXPECT_FALSE(std::filesystem::exists(definition()));
  // The 405 answer has no body or Content-Type, but its Allow header lists the methods the path
  // takes.
  EXPECT_EQ(dispatch(request(http::verb::put, "/api/architecture"), m_app)[http::field::allow], "GET,HEAD,POST");

  // Any type with a +json suffix and parameters counts as JSON. The unknown member
  // "responsibility" is dropped, and the echoed package gains "focus": null, which is also what
  // gets written to the file.
  const Response stored =
      dispatch(request(http::verb::post, "/api/architecture",
                       {{http::field::content_type, "application/vnd.x+json; charset=utf-8"}}, valid),
               m_app);
  EXPECT_EQ(stored.result_int(), 200);
  EXPECT_EQ(stored.body(),
            R"({"layers":[],"packages":[{"name":"core","dependencies":[],"focus":null,"description":""}],)"
            R"("rules":[],"planned_packages":[],"domains":[],"rule_violations":[]})");
  EXPECT_NE(read_all(definition()).find("\"focus\": null"), std::string::npos);
}

// A body after a HEAD answer would be read as the start of the next response.
TEST(Policy, RefusalsOfHeadRequestsCarryNoBody) {
  // A refusal for a HEAD request keeps Content-Length nonzero as the size of the body a GET would
  // carry, while sending no body.
  for (const auto& [field, value] : std::vector<std::pair<http::field, std::string>>{
           {http::field::host, "evil.example"}, {http::field::origin, "http://evil.example"}}) {
    SCOPED_TRACE(value);
    const Response refused = dispatch(request(http::verb::head, "/", {{field, value}}), k_app);
    EXPECT_EQ(refused.result_int(), 403);
    EXPECT_EQ(refused.body(), "");
    EXPECT_NE(refused[http::field::content_length], "0");
  }
}

// HEAD runs the real handler, so the definition file is created and Content-Length is 2 for the
// "[]" it would return. Removing Cargo.toml afterwards makes the handler throw a Stop, which is
// answered as 500 with the stop's message as the body.
TEST_F(Api, HeadRunsTheHandlerWithoutBodyAndStopsAnswer500) {
  const Response head = dispatch(request(http::verb::head, "/api/validations"), m_app);
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head.body(), "");
  EXPECT_EQ(head[http::field::content_length], "2");   // "[]"
  EXPECT_TRUE(std::filesystem::exists(definition()));  // the validation ran

  std::filesystem::remove(m_dir.path() / "Cargo.toml");
  const Response stopped = dispatch(request(http::verb::get, "/api/dependency-graph"), m_app);
  EXPECT_EQ(stopped.result_int(), 500);
  EXPECT_EQ(stopped.body(), "No Cargo.toml found in the specified directory: " + m_dir.path().string());
}

}  // namespace
}  // namespace quillmark::ui
