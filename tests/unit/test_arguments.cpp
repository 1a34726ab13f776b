/*
 * Pins down the command-line parser exactly: which argument lists end in an Exit with a status, a
 * text and an err text, and which give an Arguments value holding the optional directory and the
 * command. The help texts are written out in full, usage_error adds the shared closing hint, and
 * parse puts a program path in front, the way argv has one, before calling parse_arguments. The
 * last test covers program_name and the errors that are raised before any option is read.
 */
#include "arguments/arguments.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillmark::arguments {
namespace {

// Compared whole, so any change to the wording or spacing of an option or command must be made
// here as well.
const std::string k_top_help =
    "Usage: quillmark [-d <directory>] <command> [<args>]\n"
    "\n"
    "Welcome! Below, you see all configuration options you can use.\n"
    "\n"
    "Options:\n"
    "  -d, --directory   the directory of the workspace to analyze. defaults to the\n"
    "                    current working directory.\n"
    "  --help            display usage information\n"
    "\n"
    "Commands:\n"
    "  validate          Scans the codebase and validates the dependencies against\n"
    "                    the declared rules.\n"
    "  ui                Start the local UI\n"
    "\n";

const std::string k_validate_help =
    "Usage: quillmark validate\n"
    "\n"
    "Scans the codebase and validates the dependencies against the declared rules.\n"
    "\n"
    "Options:\n"
    "  --help            display usage information\n"
    "\n";

const std::string k_ui_help =
    "Usage: quillmark ui\n"
    "\n"
    "Start the local UI\n"
    "\n"
    "Options:\n"
    "  --help            display usage information\n"
    "\n";

// Every usage error ends with this hint. The program name in it comes from argv[0], as the renamed
// case in the last test shows.
std::string usage_error(std::string_view message) {
  return std::string(message) + "\nRun quillmark --help for more information.\n";
}

// The vector is taken by value, so putting the path in front never changes a case's own list. Only
// the final name quillmark from the path appears in the hint.
std::variant<Arguments, Exit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/local/bin/quillmark");
  return parse_arguments(args);
}

TEST(Arguments, HelpAndErrorsEndTheProcessWithExactTexts) {
  struct Case {
    std::vector<std::string> args;
    Exit exit;
  };
  // Expected both for no arguments and for a directory given with no command after it.
  const std::string no_command =
      "One of the following subcommands must be present:\n    help\n    validate\n    ui\n\n"
      "Run quillmark --help for more information.\n";
  // After --, even --help and help are plain words and so are unrecognized. -d and --directory are
  // one option, so giving either one twice is a duplicate. Options are read only before the
  // command, so validate -d fails. Nothing but a command name may follow help, whether it is given
  // as a word or as a flag.
  const std::vector<Case> cases = {
      {{"--help"}, {0, k_top_help, ""}},
      {{"help"}, {0, k_top_help, ""}},
      {{"-d", "x", "--help"}, {0, k_top_help, ""}},
      {{"help", "validate"}, {0, k_validate_help, ""}},
      {{"validate", "--help"}, {0, k_validate_help, ""}},
      {{"help", "ui"}, {0, k_ui_help, ""}},
      {{"ui", "help"}, {0, k_ui_help, ""}},
      {{}, {1, "", no_command}},
      {{"-d", "path"}, {1, "", no_command}},
      {{"validate", "-d", "path"}, {1, "", usage_error("Unrecognized argument: -d\n")}},
      {{"validate", "extra"}, {1, "", usage_error("Unrecognized argument: extra\n")}},
      {{"check"}, {1, "", usage_error("Unrecognized argument: check\n")}},
      {{"--verbose", "validate"}, {1, "", usage_error("Unrecognized argument: --verbose\n")}},
      {{"--directory=x", "validate"}, {1, "", usage_error("Unrecognized argument: --directory=x\n")}},
      {{"--", "--help"}, {1, "", usage_error("Unrecognized argument: --help\n")}},
      {{"--", "help"}, {1, "", usage_error("Unrecognized argument: help\n")}},
      {{"--", "validate", "--help"}, {1, "", usage_error("Unrecognized argument: --help\n")}},
      {{"--", "ui", "help"}, {1, "", usage_error("Unrecognized argument: help\n")}},
      {{"-d"}, {1, "", usage_error("No value provided for option '-d'.\n")}},
      {{"--directory"}, {1, "", usage_error("No value provided for option '--directory'.\n")}},
      {{"-d", "x", "-d", "y", "validate"},
       {1, "", usage_error("Error parsing option '-d' with value 'y': duplicate values provided\n")}},
      {{"-d", "x", "--directory", "y", "validate"},
       {1, "", usage_error("Error parsing option '--directory' with value 'y': duplicate values provided\n")}},
      {{"--help", "-d", "x"}, {1, "", usage_error("Trailing arguments are not allowed after `help`.")}},
      {{"validate", "help", "--help"}, {1, "", usage_error("Trailing arguments are not allowed after `help`.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto result = parse(c.args);
    // ASSERT ends the case before std::get could throw bad_variant_access on the wrong
    // alternative.
    ASSERT_TRUE(std::holds_alternative<Exit>(result));
    EXPECT_EQ(std::get<Exit>(result), c.exit);
  }
}

TEST(Arguments, CommandsAndDirectory) {
  struct Case {
    std::vector<std::string> args;
    Arguments expected;
  };
  // The word after -d or --directory is always taken as the value, even when it looks like an
  // option or a command. A lone -- before or after the command changes nothing.
  const std::vector<Case> cases = {
      {{"validate"}, {std::nullopt, Command::validate}},
      {{"ui"}, {std::nullopt, Command::ui}},
      {{"-d", "ws", "validate"}, {"ws", Command::validate}},
      {{"--directory", "-odd", "ui"}, {"-odd", Command::ui}},
      {{"-d", "help", "validate"}, {"help", Command::validate}},
      {{"--", "validate"}, {std::nullopt, Command::validate}},
      {{"validate", "--"}, {std::nullopt, Command::validate}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto result = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Arguments>(result));
    EXPECT_EQ(std::get<Arguments>(result), c.expected);
  }
}

TEST(Arguments, ProgramNameAndInvalidText) {
  // program_name keeps the last path component and ignores a trailing slash or a final ".". It
  // returns a path ending in ".." unchanged, and returns "/" and the empty string as they are.
  EXPECT_EQ(program_name("/usr/bin/quillmark"), "quillmark");
  EXPECT_EQ(program_name("qm.exe"), "qm.exe");
  EXPECT_EQ(program_name("/"), "/");
  EXPECT_EQ(program_name("bin/qm/"), "qm");
  EXPECT_EQ(program_name("bin/qm/."), "qm");
  EXPECT_EQ(program_name("dir/.."), "dir/..");
  EXPECT_EQ(program_name(""), "");

  // The hint names the program by program_name of argv[0], so "./bin/qm" gives "qm".
  const auto renamed = parse_arguments(std::vector<std::string>{"./bin/qm", "nope"});
  EXPECT_EQ(std::get<Exit>(renamed).err, "Unrecognized argument: nope\n\nRun qm --help for more information.\n");

  // The ill-formed byte is replaced in the message, so the error text stays well-formed UTF-8.
  const auto invalid = parse_arguments(std::vector<std::string>{"quillmark", "-d", "a\xFFz", "validate"});
  EXPECT_EQ(std::get<Exit>(invalid), (Exit{1, "", "Invalid utf8: a\xEF\xBF\xBDz\n"}));

  // An empty argv has no program name to put in the hint, so this message carries no hint.
  const auto empty = parse_arguments(std::span<const std::string>{});
  EXPECT_EQ(std::get<Exit>(empty), (Exit{1, "", "No program name, argv is empty\n"}));
}

}  // namespace
}  // namespace quillmark::arguments
