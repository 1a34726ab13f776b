/*
 * Turns a command line into either Arguments or an Exit. An Exit holds a status, a text for the
 * second field and a text for the third: help uses the second field with status 0, and usage
 * errors use the third with status 1. parse_arguments first checks every word for UTF-8, then
 * takes the program name through program_name. It walks the top-level options (`-d`/`--directory`,
 * help words, `--`) up to the first command word and hands the words after that to parse_command.
 * Help screens are built from the Entry tables by append_entry, which wraps each description at 80
 * columns.
 */
#include "arguments/arguments.hpp"

#include <array>
#include <filesystem>

#include <fmt/core.h>

#include "util/utf8.hpp"

namespace quillmark::arguments {

namespace {

struct Entry {
  std::string_view name;
  std::string_view description;
};

// parse_arguments turns an index in this array into a Command with static_cast, so the order here
// must match the order of the Command enumerators.
constexpr std::array k_commands{
    Entry{"validate", "Scans the codebase and validates the dependencies against the declared rules."},
    Entry{"ui", "Start the local UI"},
};

constexpr std::array k_top_level_options{
    Entry{"-d, --directory", "the directory of the workspace to analyze. defaults to the current working directory."},
    Entry{"--help", "display usage information"},
};

constexpr std::array k_command_options{
    Entry{"--help", "display usage information"},
};

// Names take the first 20 columns; descriptions fill from column 20 to column 80.
constexpr std::size_t k_description_column = 20;
constexpr std::size_t k_line_width = 80;

// "  name" padded to the description column, then the description filled to the line
// width with continuation lines indented to the same column.
void append_entry(std::string& text, const Entry& entry) {
  // For example, "  -d, --directory" is 17 chars and is padded to 20. A name of 20 chars or more
  // goes on a line of its own, and its description starts on the next line at column 20.
  std::string line = fmt::format("  {}", entry.name);
  if (line.size() >= k_description_column) {
    text += line + "\n";
    line.clear();
  }
  line.resize(k_description_column, ' ');
  bool line_has_word = false;
  std::string_view rest = entry.description;
  while (!rest.empty()) {
    // Splits on single spaces, so a run of spaces yields empty words, which are skipped.
    const std::size_t end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (word.empty()) continue;
    // Wraps only when the line already has a word, so a word longer than 60 chars still lands on a
    // line alone and runs past column 80.
    if (line_has_word && line.size() + 1 + word.size() > k_line_width) {
      text += line + "\n";
      line.assign(k_description_column, ' ');
      line_has_word = false;
    }
    if (line_has_word) line += ' ';
    line += word;
    line_has_word = true;
  }
  text += line + "\n";
}

std::string top_level_help(std::string_view program) {
  std::string text = fmt::format(
      "Usage: {} [-d <directory>] <command> [<args>]\n\n"
      "Welcome! Below, you see all configuration options you can use.\n\n"
      "Options:\n",
      program);
  for (const Entry& option : k_top_level_options) append_entry(text, option);
  text += "\nCommands:\n";
  for (const Entry& command : k_commands) append_entry(text, command);
  return text + "\n";
}

std::string command_help(std::string_view program, const Entry& command) {
  std::string text = fmt::format("Usage: {} {}\n\n{}\n\nOptions:\n", program, command.name, command.description);
  for (const Entry& option : k_command_options) append_entry(text, option);
  return text + "\n";
}

Exit usage_error(std::string_view program, std::string_view message) {
  return Exit{1, "", fmt::format("{}\nRun {} --help for more information.\n", message, program)};
}

bool is_help(std::string_view arg) { return arg == "--help" || arg == "help"; }
bool is_option_like(std::string_view arg) { return arg.starts_with('-'); }

constexpr std::string_view k_trailing_after_help = "Trailing arguments are not allowed after `help`.";

// The arguments after a command word: the command takes only the help request. A `--`
// before the command word holds for its arguments too: no later word is a help request.
std::variant<Arguments, Exit> parse_command(std::string_view program, std::size_t command_index, Arguments arguments,
                                            bool help, bool options_ended, std::span<const std::string> rest) {
  for (const std::string& arg : rest) {
    // Once help is requested, any later word that starts with `-` is an error, as in `validate
    // --help -x`. A repeated help word is allowed.
    if (!options_ended && help && is_option_like(arg)) return usage_error(program, k_trailing_after_help);
    if (!options_ended && is_help(arg)) {
      help = true;
    } else if (!options_ended && arg == "--") {
      options_ended = true;
    } else {
      // Any other word, such as a second command word or any word after `--`, is rejected, because
      // commands take no positional arguments.
      return usage_error(program, fmt::format("Unrecognized argument: {}\n", arg));
    }
  }
  if (help) return Exit{0, command_help(program, k_commands[command_index]), ""};
  return arguments;
}

}  // namespace

std::string program_name(std::string_view program_path) {
  // The last component, trailing separators and `.` components ignored; none when
  // that is `..` or the root.
  std::string name;
  // Walks every component and keeps the last one that is neither empty nor `.`. For example,
  // "/usr/bin/" yields "/", "usr", "bin", "" and so gives "bin"; "./qm/." gives "qm".
  for (const std::filesystem::path& component : std::filesystem::path(std::string(program_path))) {
    const std::string& text = component.native();
    if (text.empty() || text == ".") continue;
    name = text;
  }
  if (name.empty() || name == ".." || name == "/") return std::string(program_path);
  return name;
}

std::variant<Arguments, Exit> parse_arguments(std::span<const std::string> args) {
  // UTF-8 is checked before emptiness, and an invalid word is echoed after conversion by
  // to_valid_utf8.
  for (const std::string& arg : args) {
    if (!util::is_valid_utf8(arg)) return Exit{1, "", fmt::format("Invalid utf8: {}\n", util::to_valid_utf8(arg))};
  }
  if (args.empty()) return Exit{1, "", "No program name, argv is empty\n"};

  const std::string program = program_name(args[0]);
  Arguments arguments;
  bool help = false;
  bool options_ended = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_ended) {
      if (help && is_option_like(arg)) return usage_error(program, k_trailing_after_help);
      if (is_help(arg)) {
        help = true;
        continue;
      }
      // The next word is taken as the value as it stands, even if it starts with `-` or is `--`.
      if (arg == "-d" || arg == "--directory") {
        if (i + 1 == args.size()) {
          return usage_error(program, fmt::format("No value provided for option '{}'.\n", arg));
        }
        const std::string& value = args[++i];
        if (arguments.directory) {
          return usage_error(
              program,
              fmt::format("Error parsing option '{}' with value '{}': duplicate values provided\n", arg, value));
        }
        arguments.directory = value;
        continue;
      }
      if (arg == "--") {
        options_ended = true;
        continue;
      }
      if (is_option_like(arg)) return usage_error(program, fmt::format("Unrecognized argument: {}\n", arg));
    }
    // The first word that is not an option must name a command. After `--`, words are still
    // matched against command names, and `options_ended` passes on to parse_command.
    for (std::size_t c = 0; c < k_commands.size(); ++c) {
      if (arg == k_commands[c].name) {
        arguments.command = static_cast<Command>(c);
        return parse_command(program, c, arguments, help, options_ended, args.subspan(i + 1));
      }
    }
    return usage_error(program, fmt::format("Unrecognized argument: {}\n", arg));
  }
  // With no command word, a help request prints the top-level help; otherwise the error lists
  // `help` and then each command.
  if (help) return Exit{0, top_level_help(program), ""};
  std::string list = "One of the following subcommands must be present:\n    help\n";
  for (const Entry& command : k_commands) list += fmt::format("    {}\n", command.name);
  return usage_error(program, list);
}

}  // namespace quillmark::arguments
