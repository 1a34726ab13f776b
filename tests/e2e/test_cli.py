"""Command-line grammar, help and error texts, and exit statuses."""

import os
import unittest

from qmtest import ALL_CLEAR, WorkspaceTestCase, run

TOP_HELP = """\
Usage: {p} [-d <directory>] <command> [<args>]

Welcome! Below, you see all configuration options you can use.

Options:
  -d, --directory   the directory of the workspace to analyze. defaults to the
                    current working directory.
  --help            display usage information

Commands:
  validate          Scans the codebase and validates the dependencies against
                    the declared rules.
  ui                Start the local UI

"""

VALIDATE_HELP = """\
Usage: {p} validate

Scans the codebase and validates the dependencies against the declared rules.

Options:
  --help            display usage information

"""

UI_HELP = """\
Usage: {p} ui

Start the local UI

Options:
  --help            display usage information

"""

NO_COMMAND = "One of the following subcommands must be present:\n    help\n    validate\n    ui\n"
TRAILING = "Trailing arguments are not allowed after `help`."


def usage_error(message, program="quillmark"):
    return message + "\n" + f"Run {program} --help for more information.\n"


class HelpTest(WorkspaceTestCase):
    def test_help_texts(self):
        # "-d nowhere" shows that help never looks at the directory.
        cases = [
            (["help"], TOP_HELP),
            (["--help"], TOP_HELP),
            (["-d", "/nonexistent/qm", "--help"], TOP_HELP),
            (["--directory", "/nonexistent/qm", "help"], TOP_HELP),
            (["validate", "--help"], VALIDATE_HELP),
            (["validate", "help"], VALIDATE_HELP),
            (["help", "validate"], VALIDATE_HELP),
            (["-d", "/nonexistent/qm", "validate", "--help"], VALIDATE_HELP),
            (["ui", "--help"], UI_HELP),
            (["ui", "help"], UI_HELP),
            (["help", "ui"], UI_HELP),
            (["--help", "ui"], UI_HELP),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assert_result(run(args), 0, text.format(p="quillmark"))

    def test_program_name_is_the_file_name_of_the_first_argument(self):
        cases = [
            ("/usr/local/bin/archcheck", "archcheck"),
            ("./tools/quill.mark.exe", "quill.mark.exe"),
            ("qm", "qm"),
            # No file-name part: the whole argument.
            ("/", "/"),
            ("", ""),
        ]
        for argv0, program in cases:
            with self.subTest(argv0=argv0):
                self.assert_result(run(["--help"], argv0=argv0), 0, TOP_HELP.format(p=program))
                self.assert_result(run([], argv0=argv0), 1, "", usage_error(NO_COMMAND, program))


class CommandLineErrorTest(WorkspaceTestCase):
    def test_error_texts(self):
        cases = [
            ([], NO_COMMAND),
            (["-d", "/nonexistent/qm"], NO_COMMAND),
            (["--directory", "x"], NO_COMMAND),
            (["bogus"], "Unrecognized argument: bogus\n"),
            (["Validate"], "Unrecognized argument: Validate\n"),
            (["--verbose", "validate"], "Unrecognized argument: --verbose\n"),
            (["-x"], "Unrecognized argument: -x\n"),
            (["--directory=x", "validate"], "Unrecognized argument: --directory=x\n"),
            (["validate", "-d", "x"], "Unrecognized argument: -d\n"),
            (["ui", "--directory", "x"], "Unrecognized argument: --directory\n"),
            (["validate", "extra"], "Unrecognized argument: extra\n"),
            (["validate", "ui"], "Unrecognized argument: ui\n"),
            (["-d"], "No value provided for option '-d'.\n"),
            (["--directory"], "No value provided for option '--directory'.\n"),
            (["-d", "x", "-d", "y", "validate"],
             "Error parsing option '-d' with value 'y': duplicate values provided\n"),
            (["-d", "x", "--directory", "y", "ui"],
             "Error parsing option '--directory' with value 'y': duplicate values provided\n"),
            (["--help", "-d", "x"], TRAILING),
            (["help", "--help"], TRAILING),
            (["validate", "--help", "-x"], TRAILING),
            (["help", "--", "ui"], TRAILING),
            # After "--" every argument is a word, so none is an option or a help request.
            (["--", "--help"], "Unrecognized argument: --help\n"),
            (["--", "help"], "Unrecognized argument: help\n"),
            (["--", "-d", "x", "validate"], "Unrecognized argument: -d\n"),
            # ... also after the command word that follows it.
            (["--", "validate", "--help"], "Unrecognized argument: --help\n"),
            (["--", "ui", "help"], "Unrecognized argument: help\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assert_result(run(args), 1, "", usage_error(message))

    def test_argument_that_is_not_utf8(self):
        cases = [
            ([b"caf\xe9"], "caf\ufffd"),
            # Checked before any parsing: help does not win, and the bad value is not used as a directory.
            ([b"--help", b"x\xffy"], "x\ufffdy"),
            ([b"-d", b"/tmp/\xff", b"validate"], "/tmp/\ufffd"),
        ]
        for args, shown in cases:
            with self.subTest(args=args):
                self.assert_result(run(args), 1, "", f"Invalid utf8: {shown}\n")
        # The program name is an argument like any other.
        self.assert_result(run(["--help"], argv0=b"q\xffm"), 1, "", "Invalid utf8: q\ufffdm\n")

    def test_directory_value_is_taken_literally(self):
        # A value that starts with "-" is still the directory; it has no Cargo.toml here.
        parent = self.tempdir()
        self.assert_result(
            run(["-d", "--help", "validate"], cwd=parent),
            101,
            "",
            "No Cargo.toml found in the specified directory: --help\n",
        )


    def test_double_dash_before_the_command(self):
        ws = self.workspace({"Cargo.toml": "[workspace]\n"})
        self.assert_result(run(["--", "validate"], cwd=ws), 0, ALL_CLEAR)
        # The command's arguments are words too: no help request among them.
        self.assert_result(
            run(["-d", ws, "--", "ui", "--help"]), 1, "", usage_error("Unrecognized argument: --help\n")
        )


class MissingManifestTest(WorkspaceTestCase):
    def test_missing_cargo_toml_stops_both_commands(self):
        empty = self.tempdir()
        # A directory named Cargo.toml one level down does not count for the parent.
        nested = self.workspace({"sub/Cargo.toml/": None})
        relative_parent = self.workspace({"inner/": None})
        cases = [
            (["validate"], empty, "."),
            (["ui"], empty, "."),
            (["-d", empty, "validate"], None, empty),
            (["--directory", empty, "ui"], None, empty),
            (["-d", nested, "validate"], None, nested),
            (["-d", "inner", "validate"], relative_parent, "inner"),
            (["-d", "inner/", "ui"], relative_parent, "inner/"),
            (["-d", os.path.join(empty, "missing"), "validate"], None, os.path.join(empty, "missing")),
        ]
        for args, cwd, shown in cases:
            with self.subTest(args=args, cwd=cwd):
                self.assert_result(
                    run(args, cwd=cwd), 101, "", f"No Cargo.toml found in the specified directory: {shown}\n"
                )
        # Nothing is written into a directory that was refused.
        self.assertEqual(os.listdir(empty), [])

    def test_any_entry_named_cargo_toml_passes_the_directory_check(self):
        # Only existence is checked at start; reading the directory as a manifest then fails.
        ws = self.workspace({"Cargo.toml/": None})
        status, out, err = run(["-d", ws, "validate"])
        self.assertEqual((status, out), (101, ""))
        lines = err.splitlines()
        self.assertEqual(len(lines), 2, err)
        self.assertEqual(lines[0], f"Failed to read {ws}/Cargo.toml: Is a directory (os error 21)")
        self.assertEqual(lines[1], "Failed to parse root manifest")


if __name__ == "__main__":
    unittest.main()
