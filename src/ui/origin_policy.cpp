#include "ui/origin_policy.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace quillmark::ui {

namespace {

constexpr std::string_view k_vary = "origin, access-control-request-method, access-control-request-headers";
constexpr std::string_view k_remote_refused =
    "Requests from other machines are refused; set QUILLMARK_ALLOW_REMOTE=1 to allow them";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Splits "host", "host:port", "[v6]" or "[v6]:port" and returns the host without brackets;
// none when the port is not a number.
std::optional<std::string> host_part(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  return lower(host);
}

std::optional<boost::asio::ip::address> ip_literal(const std::string& host) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  return address;
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost") return true;
  const auto address = ip_literal(host);
  if (!address) return false;
  if (address->is_v4()) return address->to_v4().is_loopback() || address->to_v4().is_unspecified();
  return address->to_v6().is_loopback();
}

bool is_loopback_origin(std::string_view origin) {
  std::string_view rest;
  if (origin.starts_with("http://")) {
    rest = origin.substr(7);
  } else if (origin.starts_with("https://")) {
    rest = origin.substr(8);
  } else {
    return false;
  }
  if (rest.find('/') != std::string_view::npos) return false;
  const auto host = host_part(rest);
  return host && is_loopback_host(*host);
}

bool is_allowed_host(std::string_view authority) {
  if (authority.empty()) return true;
  const auto host = host_part(authority);
  return host && (*host == "localhost" || ip_literal(*host).has_value());
}

// The `Host` header and, in an absolute-form target, the authority that takes its place.
bool has_allowed_host(const Request& request) {
  const std::optional<std::string_view> authority = split_target(request.target()).authority;
  return is_allowed_host(request[http::field::host]) && (!authority || is_allowed_host(*authority));
}

// Two `Host` or `Origin` headers, or an HTTP/1.1 request without `Host`: one reader
// would judge one value and another reader use the other.
bool has_ambiguous_headers(const Request& request) {
  const std::size_t hosts = request.count(http::field::host);
  return hosts > 1 || (hosts == 0 && request.version() >= 11) || request.count(http::field::origin) > 1;
}

// The body's end is known only when the last transfer coding is `chunked`; the HTTP
// reader takes any other coding for a request without body, which would read the
// body as the next request.
bool has_unframed_body(const Request& request) {
  auto [header, end] = request.equal_range(http::field::transfer_encoding);
  if (header == end) return false;
  std::string last;
  for (; header != end; ++header) {
    std::string_view codings = header->value();
    while (!codings.empty()) {
      const std::size_t comma = codings.find(',');
      std::string_view coding = codings.substr(0, std::min(comma, codings.find(';')));
      codings = comma == std::string_view::npos ? std::string_view{} : codings.substr(comma + 1);
      while (coding.starts_with(' ') || coding.starts_with('\t')) coding.remove_prefix(1);
      while (coding.ends_with(' ') || coding.ends_with('\t')) coding.remove_suffix(1);
      if (!coding.empty()) last = lower(coding);
    }
  }
  return last != "chunked";
}

// Browsers send no `Origin` on image-style requests, so a foreign page could make
// such a request run a handler; they do mark it cross-site.
bool is_cross_site_without_origin(const Request& request) {
  if (request.count(http::field::origin) != 0 || !is_api_path(split_target(request.target()).path)) return false;
  const auto site = request.find("Sec-Fetch-Site");
  return site != request.end() && lower(site->value()) == "cross-site";
}

bool is_preflight(const Request& request) {
  return request.method() == http::verb::options &&
         request.find(http::field::access_control_request_method) != request.end();
}

Response refuse(std::string reason) {
  Response refused = text_response(http::status::forbidden, std::move(reason));
  refused.set(http::field::vary, k_vary);
  return refused;
}

}  // namespace

std::optional<Response> answer_by_policy(const Request& request, Peer peer, RemotePeers remote_peers) {
  if (peer == Peer::other && remote_peers == RemotePeers::refused) return refuse(std::string(k_remote_refused));
  if (has_ambiguous_headers(request)) return text_response(http::status::bad_request, "Bad Request");
  if (has_unframed_body(request)) {
    Response refused = text_response(http::status::bad_request, "Bad Request");
    refused.keep_alive(false);
    return refused;
  }
  if (!has_allowed_host(request)) return refuse("Forbidden host");
  const auto origin = request.find(http::field::origin);
  if (origin != request.end() && !is_loopback_origin(origin->value())) return refuse("Forbidden origin");
  if (is_cross_site_without_origin(request)) return refuse("Forbidden cross-site request");
  if (!is_preflight(request)) return std::nullopt;
  Response preflight = make_response(http::status::ok);
  add_cross_origin_headers(request, preflight);
  preflight.set(http::field::access_control_allow_methods, "GET,POST");
  preflight.set(http::field::access_control_allow_headers, "content-type");
  return preflight;
}

void add_cross_origin_headers(const Request& request, Response& response) {
  const auto origin = request.find(http::field::origin);
  if (origin != request.end()) response.set(http::field::access_control_allow_origin, origin->value());
  response.set(http::field::vary, k_vary);
}

}  // namespace quillmark::ui
