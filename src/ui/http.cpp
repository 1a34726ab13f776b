/*
 * Builds the server's responses and reads request targets and query strings. Every response passes
 * through make_response, which sets HTTP/1.1 and an optional Content-Type. split_target cuts a
 * target into authority, path and query without decoding. Only query_parameter decodes,
 * form-style, and it replaces bytes that are not UTF-8. is_api_path tells API paths from the files
 * of the web application.
 */
#include "ui/http.hpp"

#include <algorithm>
#include <cctype>

#include "util/percent.hpp"
#include "util/utf8.hpp"

namespace quillmark::ui {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

std::string form_decode(std::string_view component) {
  return util::to_valid_utf8(util::percent_decode(component, util::PlusSign::blank));
}

}  // namespace

Response make_response(http::status status, std::string body, std::string_view content_type) {
  // Beast writes HTTP versions as major times ten plus minor, so 11 is HTTP/1.1.
  Response response{status, 11};
  if (!content_type.empty()) response.set(http::field::content_type, content_type);
  response.body() = std::move(body);
  return response;
}

Response text_response(http::status status, std::string body) {
  return make_response(status, std::move(body), "text/plain; charset=utf-8");
}

Target split_target(std::string_view target) {
  Target parts;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (!starts_with_ignoring_case(target, scheme)) continue;
    target.remove_prefix(scheme.size());
    // npos is the largest size_t, so min picks whichever of '/' and '?' comes first: "host:8080?q"
    // gives end 9 and authority "host:8080".
    const std::size_t end = std::min(target.find('/'), target.find('?'));
    parts.authority = target.substr(0, end);
    target = end == std::string_view::npos ? std::string_view{} : target.substr(end);
    break;
  }
  const std::size_t question = target.find('?');
  parts.path = target.substr(0, question);
  if (question != std::string_view::npos) parts.query = target.substr(question + 1);
  // Both "" and "?q" come out as path "/".
  if (parts.path.empty()) parts.path = "/";
  return parts;
}

std::optional<std::string> query_parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Repeated or trailing '&' leave empty pairs, which are skipped: "a=1&&b" still reaches "b".
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    if (form_decode(pair.substr(0, equals)) != name) continue;
    // A pair without '=', such as "b", yields an empty string, not none, so the name counts as
    // present.
    return equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

bool is_api_path(std::string_view path) { return path == "/api" || path.starts_with("/api/"); }

}  // namespace quillmark::ui
