#pragma once

#include <expected>
#include <stdexcept>
#include <string>

namespace quillmark {

// An error returned as a value. `message` is the underlying error's own text
// (operating system, JSON or TOML reader) without any prefix; only the command
// line and the REST layer add their own wording when they show it.
struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> make_error(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

// A failure that abandons the whole command or request: the command line ends
// with status 101, the server answers that one request with 500.
class Stop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillmark
