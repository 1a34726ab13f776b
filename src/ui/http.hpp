#pragma once

#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

// The request and response types of the local server, and the answers that every
// layer builds the same way.
namespace quillmark::ui {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// 200 (or `status`) with `Content-Type: application/json`.
Response json_response(std::string body, http::status status = http::status::ok);

// `status` with a plain-text body (`text/plain; charset=utf-8`).
Response text_response(http::status status, std::string body);

// `status` with neither body nor content type.
Response empty_response(http::status status);

}  // namespace quillmark::ui
