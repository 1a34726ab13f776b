#include "ui/server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "ui/dispatch.hpp"
#include "util/error.hpp"

namespace quillmark::ui {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

constexpr std::uint64_t k_body_limit = 2 * 1024 * 1024;
// A client that sends or takes a request or response this slowly loses the connection.
constexpr std::chrono::seconds k_io_timeout{30};
constexpr auto k_use = net::as_tuple(net::use_awaitable);
// How long and how much of a refused request's remaining input is read and dropped.
constexpr std::chrono::seconds k_drain_timeout{5};
constexpr std::uint64_t k_drain_limit = 64 * 1024 * 1024;
// An event stream says something this often, so that proxies and the browser keep it.
constexpr std::chrono::seconds k_keep_alive_interval{15};

// What all connections share: the app and the worker threads that run handlers,
// so that a slow handler never holds a thread that reads requests or serves files.
struct Server {
  explicit Server(App served) : app(served) {}
  App app;
  // Definition reads and writes: at worst they wait for the definition lock.
  net::thread_pool light{2};
  // Scans, validations, graphs and metrics: CPU-bound, one thread per core; more of
  // them queue here, never in the light lane.
  net::thread_pool heavy{std::max(2u, std::thread::hardware_concurrency())};
};

Peer peer_of(const tcp::socket& socket) {
  beast::error_code error;
  const net::ip::address address = socket.remote_endpoint(error).address();
  if (error) return Peer::other;
  if (address.is_loopback()) return Peer::loopback;
  if (address.is_v6() && address.to_v6().is_v4_mapped() &&
      net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback()) {
    return Peer::loopback;
  }
  return Peer::other;
}

// The network thread answers what needs no worker (files, refusals, constant
// answers); a handler runs on its lane's workers while this connection waits
// without holding a thread.
net::awaitable<Response> answer(const Request& request, Server& server, Peer peer) {
  const Classified classified = classify(request, server.app, peer);
  const rest_api::Lane lane = classified.lane();
  if (lane == rest_api::Lane::network) co_return respond(classified, request, server.app);
  net::thread_pool& workers = lane == rest_api::Lane::light ? server.light : server.heavy;
  co_return co_await net::co_spawn(
      workers, [&]() -> net::awaitable<Response> { co_return respond(classified, request, server.app); },
      net::use_awaitable);
}

net::awaitable<void> write_response(beast::tcp_stream& stream, Response& response, bool& ok) {
  stream.expires_after(k_io_timeout);
  const auto [error, written] = co_await http::async_write(stream, response, k_use);
  ok = !error;
}

// Answers a request that cannot be read whole and ends the connection. The rest of
// what the client sends is read and dropped for a while first: closing a socket with
// unread input resets it, and a client still sending its body would lose the answer.
net::awaitable<void> refuse_and_close(beast::tcp_stream& stream, Response response) {
  const bool prepared = response.has_content_length();
  response.keep_alive(false);
  if (!prepared) response.prepare_payload();
  bool ok = false;
  co_await write_response(stream, response, ok);
  if (!ok) co_return;
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(k_drain_timeout);
  std::vector<char> sink(64 * 1024);
  std::uint64_t drained = 0;
  while (drained < k_drain_limit) {
    const auto [error, read] = co_await stream.async_read_some(net::buffer(sink), k_use);
    if (error) break;
    drained += read;
  }
}

Response too_large(const Request& header, const App& app, Peer peer) {
  if (auto answered = answer_by_policy(header, peer, app.remote_peers)) return std::move(*answered);
  Response refused = text_response(http::status::payload_too_large,
                                   fmt::format("Request body exceeds the limit of {} bytes", k_body_limit));
  add_cross_origin_headers(header, refused);
  return refused;
}

// Sends the answer to `request`; false when the connection ends with it.
net::awaitable<bool> send(beast::tcp_stream& stream, const Request& request, Response response) {
  if (!response.keep_alive()) {
    // The policy refused a request whose end it cannot know.
    co_await refuse_and_close(stream, std::move(response));
    co_return false;
  }
  response.version(request.version());
  response.keep_alive(request.keep_alive());
  bool ok = false;
  co_await write_response(stream, response, ok);
  if (!ok || !response.keep_alive()) {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    co_return false;
  }
  co_return true;
}

bool is_event_stream(const Request& request, const App& app) {
  return app.live && request.method() == http::verb::get && split_target(request.target()).path == "/api/events";
}

// One piece of an event stream: a chunk, or raw bytes for an HTTP/1.0 client
// (whose response ends when the connection does).
net::awaitable<bool> write_piece(beast::tcp_stream& stream, const std::string& text, bool chunked) {
  stream.expires_after(k_io_timeout);
  if (chunked) {
    const auto [error, written] = co_await net::async_write(stream, http::make_chunk(net::buffer(text)), k_use);
    co_return !error;
  }
  const auto [error, written] = co_await net::async_write(stream, net::buffer(text), k_use);
  co_return !error;
}

// `GET /api/events`: the workspace's changes as they happen, for as long as the
// client listens or the server runs. The stream holds no worker, only a timer and
// a read that notices the client leaving. Refusals are ordinary answers; the
// stream itself ends the connection.
net::awaitable<bool> follow_events(beast::tcp_stream& stream, const Request& request, const App& app, Peer peer) {
  if (auto refused = answer_by_policy(request, peer, app.remote_peers)) {
    refused->prepare_payload();
    co_return co_await send(stream, request, std::move(*refused));
  }
  LiveEvents& live = *app.live;
  const auto executor = co_await net::this_coro::executor;
  const auto timer = std::make_shared<net::steady_timer>(executor);
  std::unique_ptr<LiveEvents::Subscription> subscription;
  if (!live.status().closed) {
    subscription = live.subscribe([executor, timer] { net::post(executor, [timer] { timer->cancel(); }); });
  }
  if (!subscription) {
    Response refused = text_response(
        http::status::service_unavailable,
        live.status().closed ? std::string("The server is stopping")
                             : fmt::format("Too many open event streams: at most {} pages can follow the workspace "
                                           "at once; close some of them and reload",
                                           live.max_streams()));
    refused.set(http::field::retry_after, "10");
    add_cross_origin_headers(request, refused);
    refused.prepare_payload();
    co_return co_await send(stream, request, std::move(refused));
  }

  Response fields = make_response(http::status::ok, {}, "text/event-stream; charset=utf-8");
  fields.set(http::field::cache_control, "no-store");
  add_cross_origin_headers(request, fields);
  http::response<http::empty_body> head{http::status::ok, request.version()};
  for (const auto& field : fields) head.set(field.name_string(), field.value());
  const bool chunked = request.version() >= 11;
  head.chunked(chunked);
  head.keep_alive(false);
  http::response_serializer<http::empty_body> serializer(head);
  stream.expires_after(k_io_timeout);
  const auto [head_error, head_written] = co_await http::async_write_header(stream, serializer, k_use);
  bool ok = !head_error;

  using namespace net::experimental::awaitable_operators;
  std::uint64_t seen = live.status().revision;
  if (ok) ok = co_await write_piece(stream, "retry: 2000\n: following the workspace\n\n", chunked);
  std::array<char, 1024> sink{};
  while (ok) {
    if (live.status().closed) break;
    if (const auto event = live.event_since(seen)) {
      ok = co_await write_piece(stream, *event, chunked);
      continue;
    }
    timer->expires_after(k_keep_alive_interval);
    stream.expires_never();
    auto woken = co_await (timer->async_wait(k_use) || stream.socket().async_read_some(net::buffer(sink), k_use));
    if (woken.index() == 1) {
      // The client sends nothing on a stream; its end (or an error) ends the stream.
      if (std::get<0>(std::get<1>(woken))) {
        ok = false;
        break;
      }
      continue;
    }
    // Woken early: a change or the server stopping, judged at the top.
    if (std::get<0>(std::get<0>(woken))) continue;
    ok = co_await write_piece(stream, ": keep-alive\n\n", chunked);
  }
  if (ok && chunked) {
    stream.expires_after(k_io_timeout);
    co_await net::async_write(stream, http::make_chunk_last(), k_use);
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  co_return false;
}

net::awaitable<void> session(beast::tcp_stream stream, std::shared_ptr<Server> server) {
  const Peer peer = peer_of(stream.socket());
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(k_body_limit);
    stream.expires_after(k_io_timeout);
    const auto [read_error, read] = co_await http::async_read(stream, buffer, parser, k_use);
    if (read_error == http::error::body_limit) {
      co_await refuse_and_close(stream, too_large(parser.get(), server->app, peer));
      co_return;
    }
    if (read_error == http::error::end_of_stream || read_error == beast::error::timeout ||
        read_error == net::error::connection_reset || read_error == net::error::eof) {
      break;
    }
    if (read_error) {
      // Not HTTP that can be answered in kind.
      co_await refuse_and_close(stream, text_response(http::status::bad_request, "Bad Request"));
      co_return;
    }

    const Request& request = parser.get();
    if (is_event_stream(request, server->app)) {
      if (!co_await follow_events(stream, request, server->app, peer)) co_return;
      continue;
    }
    if (!co_await send(stream, request, co_await answer(request, *server, peer))) co_return;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

net::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<Server> server) {
  while (true) {
    auto [error, socket] = co_await acceptor.async_accept(k_use);
    if (error) {
      // Out of descriptors and the like: wait a little instead of spinning.
      net::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
      co_await pause.async_wait(k_use);
      continue;
    }
    auto executor = net::make_strand(acceptor.get_executor());
    net::co_spawn(executor, session(beast::tcp_stream(std::move(socket)), server), net::detached);
  }
}

}  // namespace

std::uint16_t listen(net::any_io_executor executor, const std::string& address, std::uint16_t port, App app) {
  tcp::acceptor acceptor(executor);
  try {
    const tcp::endpoint endpoint(net::ip::make_address(address), port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
  } catch (const boost::system::system_error& error) {
    throw Stop(fmt::format("Failed to bind {}:{}: {}", address, port, error.code().message()));
  }
  const std::uint16_t bound = acceptor.local_endpoint().port();
  net::co_spawn(executor, accept_loop(std::move(acceptor), std::make_shared<Server>(app)), net::detached);
  return bound;
}

}  // namespace quillmark::ui
