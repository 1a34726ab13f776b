#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "util/json_writer.hpp"

// The request and response types of the local server, the one way every layer
// builds a response, and the one reading of a request target.
namespace quillmark::ui {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// `status` with `body`; `Content-Type: content_type` unless that is empty.
Response make_response(http::status status, std::string body = {}, std::string_view content_type = {});

// `status` with a plain-text body (`text/plain; charset=utf-8`).
Response text_response(http::status status, std::string body);

// 200 with `Content-Type: application/json` and `record` as compact JSON, written
// by the `write_json` beside the record's type.
template <class T>
Response json_response(const T& record) {
  return make_response(http::status::ok, util::to_json_text(record), "application/json");
}

// A request target split into its parts, none percent-decoded. The origin form
// ("/p?q") and the absolute form ("http://host:port/p?q") give the same path and
// query; `authority` is set only by the absolute form. An empty path reads as "/".
struct Target {
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
};
Target split_target(std::string_view target);

// The value of the first `name` pair of a query string, both sides form-decoded
// (bytes that are not UTF-8 become U+FFFD); none when no pair has that name.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name);

// Whether `path` lies below /api (the REST API's mount point).
bool is_api_path(std::string_view path);

}  // namespace quillmark::ui
