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
// `QM_TRY_ASSIGN(target, expr)` does the same and otherwise moves the value into
// `target`, which is either a declaration (`QM_TRY_ASSIGN(auto text, read(...))`)
// or something to assign to (`QM_TRY_ASSIGN(out.name, ...)`). It expands to
// statements of the enclosing block, so that a declared variable lives on there.
#define QM_TRY(expr_)                                        \
  do {                                                       \
    auto&& qm_result_ = (expr_);                             \
    if (!qm_result_) {                                       \
      return std::unexpected(std::move(qm_result_.error())); \
    }                                                        \
  } while (false)

#define QM_CONCAT_INNER_(a_, b_) a_##b_
#define QM_CONCAT_(a_, b_) QM_CONCAT_INNER_(a_, b_)
#define QM_TRY_ASSIGN(target_, expr_) QM_TRY_ASSIGN_IMPL_(target_, expr_, QM_CONCAT_(qm_result_, __COUNTER__))
#define QM_TRY_ASSIGN_IMPL_(target_, expr_, result_)    \
  auto&& result_ = (expr_);                             \
  if (!result_) {                                       \
    return std::unexpected(std::move(result_.error())); \
  }                                                     \
  target_ = std::move(*result_)

// A failure that abandons the whole command or request: the command line ends
// with status 101, the server answers that one request with 500.
class Stop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillmark
