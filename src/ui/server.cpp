#include "ui/server.hpp"

#include <chrono>
#include <exception>
#include <vector>

#include <fmt/core.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "tracking/tracking.hpp"
#include "ui/origin_policy.hpp"
#include "ui/rest_api/router.hpp"
#include "ui/static_files.hpp"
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

bool is_api_path(std::string_view path) { return path == "/api" || path.starts_with("/api/"); }

Response route(const Request& request, const App& app) {
  std::string_view path = request.target();
  path = path.substr(0, path.find('?'));
  if (is_api_path(path)) return rest_api::route_api(request, path.substr(4));
  return static_file_handler(request, app.files);
}

Response failure_response(std::string_view message) {
  fmt::print(stderr, "{}\n", message);
  return text_response(http::status::internal_server_error, std::string(message));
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
  response.keep_alive(false);
  response.prepare_payload();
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

Response too_large(const Request& header) {
  if (auto answered = answer_by_policy(header)) return std::move(*answered);
  Response refused = text_response(http::status::payload_too_large,
                                   fmt::format("Request body exceeds the limit of {} bytes", k_body_limit));
  add_cross_origin_headers(header, refused);
  return refused;
}

net::awaitable<void> session(beast::tcp_stream stream, const App& app) {
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(k_body_limit);
    stream.expires_after(k_io_timeout);
    const auto [read_error, read] = co_await http::async_read(stream, buffer, parser, k_use);
    if (read_error == http::error::body_limit) {
      co_await refuse_and_close(stream, too_large(parser.get()));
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
    Response response = dispatch(request, app);
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    bool ok = false;
    co_await write_response(stream, response, ok);
    if (!ok || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

net::awaitable<void> accept_loop(tcp::acceptor acceptor, const App& app) {
  while (true) {
    auto [error, socket] = co_await acceptor.async_accept(k_use);
    if (error) {
      // Out of descriptors and the like: wait a little instead of spinning.
      net::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
      co_await pause.async_wait(k_use);
      continue;
    }
    auto executor = net::make_strand(acceptor.get_executor());
    net::co_spawn(executor, session(beast::tcp_stream(std::move(socket)), app), net::detached);
  }
}

}  // namespace

Response dispatch(const Request& request, const App& app) {
  Response response;
  if (auto answered = answer_by_policy(request)) {
    response = std::move(*answered);
  } else {
    try {
      response = route(request, app);
    } catch (const std::exception& failure) {
      response = failure_response(failure.what());
    }
    add_cross_origin_headers(request, response);
  }
  response.prepare_payload();
  if (request.method() == http::verb::head) {
    // Same headers, Content-Length included, and no body.
    const std::size_t length = response.body().size();
    response.body().clear();
    response.content_length(length);
  }
  return response;
}

std::uint16_t listen(net::any_io_executor executor, const std::string& address, std::uint16_t port, const App& app) {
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
  net::co_spawn(executor, accept_loop(std::move(acceptor), app), net::detached);
  return bound;
}

void run_ui(net::any_io_executor executor, const App& app) {
  tracking::send_event(tracking::k_started_ui_event);
  listen(executor, "0.0.0.0", 5065, app);
  fmt::print("\U0001F680 Server started at http://0.0.0.0:5065\n");
  std::fflush(stdout);
}

}  // namespace quillmark::ui
