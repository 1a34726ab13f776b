// The server's request path: the bytes of one connection go to the real server,
// listening on loopback in this process; whatever arrives, it answers with
// complete HTTP responses (none for input that holds no request) and goes on.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "ui/server.hpp"

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using quillmark::ui::EmbeddedFile;

namespace {

constexpr EmbeddedFile k_files[] = {
    {"_app/env.js", "export const env={}"},
    {"favicon.png", "\x89PNG"},
    {"index.html", "<!doctype html><title>Quillmark</title>"},
};

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s\n--- %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

struct Server {
  boost::asio::io_context io;
  std::uint16_t port = 0;
  std::thread thread;

  Server() {
    // A scratch copy of the demo workspace: requests may save definitions. In
    // memory, where the saves' fsync costs nothing.
    char templ[] = "/dev/shm/quillmark-fuzz-http-XXXXXX";
    const fs::path workspace = ::mkdtemp(templ);
    fs::copy(QM_DEMO_WORKSPACE, workspace, fs::copy_options::recursive);
    static const quillmark::ui::App app{k_files, quillmark::ui::RemotePeers::refused, workspace.string()};
    port = quillmark::ui::listen(io.get_executor(), "127.0.0.1", 0, app);
    thread = std::thread([this] { io.run(); });
    thread.detach();
  }
};

Server& server() {
  static Server* instance = new Server();
  return *instance;
}

// Sends `request`, ends the sending side and reads until the server closes.
std::string exchange(std::string_view request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail("socket failed", std::strerror(errno));
  // The server closes first, so every connection leaves its four-tuple waiting for
  // a minute: spread the connections over loopback source addresses, or the
  // ephemeral ports of one run out in well under a minute.
  static std::uint32_t connections = 0;
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + connections++ % 250);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) fail("bind failed", std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server().port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // libFuzzer's timer signal interrupts system calls; an interrupted connect goes
  // on by itself and is waited for.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) fail("connect failed", std::strerror(errno));
    pollfd ready{fd, POLLOUT, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      fail("connect failed", std::strerror(error));
    }
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may answer and close before reading it all
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// Which of the requests that `input` holds whole are HEAD requests: their
// answers announce a length but carry no body.
std::vector<bool> head_requests(std::string_view input) {
  std::vector<bool> heads;
  while (!input.empty()) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(2 * 1024 * 1024);
    parser.eager(true);
    boost::beast::error_code error;
    std::size_t used = 0;
    while (!error && !parser.is_done() && used < input.size()) {
      used += parser.put(boost::asio::buffer(input.data() + used, input.size() - used), error);
    }
    if (error || !parser.is_done()) break;
    heads.push_back(parser.get().method() == http::verb::head);
    if (!parser.get().keep_alive()) break;
    input.remove_prefix(used);
  }
  return heads;
}

// The answer must be a sequence of whole responses.
void check_responses(std::string_view answer, const std::vector<bool>& heads) {
  for (std::size_t index = 0; !answer.empty(); ++index) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.eager(true);
    parser.skip(index < heads.size() && heads[index]);
    boost::beast::error_code error;
    const std::size_t used = parser.put(boost::asio::buffer(answer.data(), answer.size()), error);
    if (error || !parser.is_done()) fail("not a whole HTTP response", answer);
    const unsigned status = parser.get().result_int();
    if (status < 200 || status > 599) fail("unexpected status", answer);
    answer.remove_prefix(used);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  server();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_responses(exchange(input), head_requests(input));
  return 0;
}
