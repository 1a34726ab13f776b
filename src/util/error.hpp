#pragma once

#include <expected>
#include <stdexcept>
#include <string>
#include <utility>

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

// Propagation as the error schema reads: `QM_TRY(expr)` returns the error of
// `expr`, a `Result` or any `std::expected`, from the enclosing function;
// `QM_TRY_ASSIGN(var, expr)` does the same and otherwise moves the value into `var`.
#define QM_TRY(expr_)                                        \
  do {                                                       \
    auto&& qm_result_ = (expr_);                             \
    if (!qm_result_) {                                       \
      return std::unexpected(std::move(qm_result_.error())); \
    }                                                        \
  } while (false)

#define QM_TRY_ASSIGN(var_, expr_)                           \
  do {                                                       \
    auto&& qm_result_ = (expr_);                             \
    if (!qm_result_) {                                       \
      return std::unexpected(std::move(qm_result_.error())); \
    }                                                        \
    var_ = std::move(*qm_result_);                           \
  } while (false)

// A failure that abandons the whole command or request: the command line ends
// with status 101, the server answers that one request with 500.
class Stop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillmark
