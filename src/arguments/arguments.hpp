#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// The command-line grammar `{program} [-d <directory>] <command>` and its texts.
namespace quillmark::arguments {

enum class Command { validate, ui };

struct Arguments {
  std::optional<std::string> directory;
  Command command = Command::validate;
  bool operator==(const Arguments&) const = default;
};

// The process ends here: help (status 0, text for standard output) or a
// command-line error (status 1, text for standard error).
struct Exit {
  int status = 0;
  std::string out;
  std::string err;
  bool operator==(const Exit&) const = default;
};

// Reads the process arguments, the program path first. Pure: prints nothing.
std::variant<Arguments, Exit> parse_arguments(std::span<const std::string> args);

// The file-name part of the program path, or the whole path when it has none.
std::string program_name(std::string_view program_path);

}  // namespace quillmark::arguments
