#include "ui/http.hpp"

namespace quillmark::ui {

Response json_response(std::string body, http::status status) {
  Response response{status, 11};
  response.set(http::field::content_type, "application/json");
  response.body() = std::move(body);
  return response;
}

Response text_response(http::status status, std::string body) {
  Response response{status, 11};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(body);
  return response;
}

Response empty_response(http::status status) { return Response{status, 11}; }

}  // namespace quillmark::ui
