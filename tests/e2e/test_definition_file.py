"""The definition file as `validate` leaves it, and definitions it cannot read."""

import json
import os
import stat
import unittest

from qmtest import (
    ALL_CLEAR,
    DEFAULT_DEFINITION,
    DEFINITION,
    WorkspaceTestCase,
    definition,
    package,
    pretty,
    under,
    violation_output,
    workspace_manifest,
)

POSITION = r" at line \d+ column \d+\n$"


def members(*packages):
    """A workspace with members under crates/: packages are (name, [member deps])."""
    files = {"Cargo.toml": workspace_manifest(["crates/*"])}
    for name, deps in packages:
        files.update(under(f"crates/{name}", package(name, deps)))
    return files


class WrittenFileTest(WorkspaceTestCase):
    def test_created_when_missing(self):
        for files in [members(), members(("a", []), ("b", ["a"])), {"Cargo.toml": workspace_manifest()}]:
            with self.subTest(files=sorted(files)):
                ws = self.workspace(files)
                self.assert_result(self.validate(ws), 0, ALL_CLEAR)
                self.assertEqual(self.read_definition_bytes(ws), DEFAULT_DEFINITION.encode())
                # A second run reads the file it wrote and leaves it as it is.
                self.assert_result(self.validate(ws), 0, ALL_CLEAR)
                self.assertEqual(self.read_definition_bytes(ws), DEFAULT_DEFINITION.encode())

    def test_rewritten_in_file_form(self):
        # Hand formatting, key order, unknown keys, an absent focus and stale lists all come
        # out in the one file form; members' lists are synced, others are left as written.
        hand_written = (
            '{"rule_violations":[{"from_package":"x","from_layer":"L","to_package":"y","to_layer":"M",'
            '"note":1}],"dependency_graph":{"a":[]},"domains":[{"packages":["a"],"domain_type":"Supporting",'
            '"dsl":"order, line","description":"d","name":"Sales","extra":[null]}],\n'
            '"planned_packages":[{"name":"later","dependencies":["z","a"],"description":"soon"}],'
            '"rules":[{"to":"Lower","from":"Upper","why":"x"}],'
            '"packages":[{"name":"b","dependencies":["old","a"],"focus":"Technical","description":"",'
            '"responsibility":"r"},{"name":"gone","dependencies":["z","b","z"],"description":"hand\\twritten"},'
            '{"description":"","focus":null,"dependencies":[],"name":"a"}],'
            '"layers":[{"name":"Dom\u00e4ne \U0001F3DB","description":"say \\"hi\\" \\\\ \\n","packages":[]}]}'
            "  \r\n\t\n"
        )
        expected = {
            "layers": [{"name": "Dom\u00e4ne \U0001F3DB", "description": 'say "hi" \\ \n', "packages": []}],
            "packages": [
                {"name": "b", "dependencies": ["a", "c"], "focus": "Technical", "description": ""},
                {"name": "gone", "dependencies": ["z", "b", "z"], "focus": None, "description": "hand\twritten"},
                {"name": "a", "dependencies": [], "focus": None, "description": ""},
            ],
            "rules": [{"from": "Upper", "to": "Lower"}],
            "planned_packages": [{"name": "later", "dependencies": ["z", "a"], "focus": None, "description": "soon"}],
            "domains": [
                {
                    "name": "Sales",
                    "description": "d",
                    "dsl": "order, line",
                    "domain_type": "Supporting",
                    "packages": ["a"],
                }
            ],
            "rule_violations": [],
        }
        ws = self.workspace(
            {**members(("a", []), ("b", ["c", "a"]), ("c", [])), DEFINITION: hand_written}
        )
        self.assert_result(self.validate(ws), 0, ALL_CLEAR)
        written = self.read_definition_bytes(ws)
        self.assertEqual(written.decode("utf-8"), pretty(expected))
        # Non-ASCII text is written as it is, not escaped.
        self.assertIn("Dom\u00e4ne \U0001F3DB".encode("utf-8"), written)
        self.assert_result(self.validate(ws), 0, ALL_CLEAR)
        self.assertEqual(self.read_definition_bytes(ws), written)

    def test_deeply_nested_unknown_value_is_dropped(self):
        depth = 100_000
        text = '{"deep":' + "[" * depth + "]" * depth + ',"layers":[],"packages":[],"rules":[],' \
            '"planned_packages":[],"domains":[],"rule_violations":[]}'
        ws = self.workspace({**members(), DEFINITION: text})
        self.assert_result(self.validate(ws), 0, ALL_CLEAR)
        self.assertEqual(self.read_definition_bytes(ws), DEFAULT_DEFINITION.encode())

    def test_array_form_is_read(self):
        ws = self.workspace({**members(), DEFINITION: "[[],[],[],[],[],[]]"})
        self.assert_result(self.validate(ws), 0, ALL_CLEAR)
        self.assertEqual(self.read_definition_bytes(ws), DEFAULT_DEFINITION.encode())

    def test_violations_are_stored(self):
        layers = [("Low", ["a"]), ("High", ["b"])]
        stale = [("q", "Q", "r", "R")]
        cases = [
            ([("Low", "High")], [("b", "High", "a", "Low")]),
            ([("High", "Low")], []),
        ]
        for rules, found in cases:
            with self.subTest(rules=rules):
                before = definition(layers=layers, packages=[("a", []), ("b", [])], rules=rules, violations=stale)
                ws = self.workspace({**members(("a", []), ("b", ["a"])), DEFINITION: pretty(before)})
                self.assert_result(self.validate(ws), 1 if found else 0, violation_output(found))
                after = definition(
                    layers=layers, packages=[("a", []), ("b", ["a"])], rules=rules, violations=found
                )
                self.assertEqual(self.read_definition_bytes(ws).decode("utf-8"), pretty(after))

    def test_permission_bits_are_kept(self):
        ws = self.workspace({**members(), DEFINITION: "[[],[],[],[],[],[]]"})
        path = os.path.join(ws, DEFINITION)
        os.chmod(path, 0o640)
        self.assert_result(self.validate(ws), 0, ALL_CLEAR)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)
        self.assertEqual(self.read_definition_bytes(ws), DEFAULT_DEFINITION.encode())

    def test_symbolic_link_target_is_replaced(self):
        shared = self.workspace({"defs/shop.json": "[[],[],[],[],[],[]]"})
        ws = self.workspace(members())
        link = os.path.join(ws, DEFINITION)
        target = os.path.join(shared, "defs", "shop.json")
        os.symlink(target, link)
        self.assert_result(self.validate(ws), 0, ALL_CLEAR)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), target)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), DEFAULT_DEFINITION.encode())

    def test_dangling_symbolic_link(self):
        # A missing file is created with the default definition where the link points.
        ws = self.workspace({**members(), "store/": None})
        os.symlink("store/def.json", os.path.join(ws, DEFINITION))
        self.assert_result(self.validate(ws), 0, ALL_CLEAR)
        self.assertTrue(os.path.islink(os.path.join(ws, DEFINITION)))
        with open(os.path.join(ws, "store", "def.json"), "rb") as f:
            self.assertEqual(f.read(), DEFAULT_DEFINITION.encode())
        # The directory is not created: the run fails with the system's error.
        ws = self.workspace(members())
        os.symlink("missing/def.json", os.path.join(ws, DEFINITION))
        self.assert_result(
            self.validate(ws), 2, "", "Failed to run validation No such file or directory (os error 2)\n"
        )
        self.assertFalse(os.path.exists(os.path.join(ws, "missing")))

    def test_read_only_file(self):
        text = "[[],[],[],[],[],[]]"
        ws = self.workspace({**members(), DEFINITION: text})
        path = os.path.join(ws, DEFINITION)
        os.chmod(path, 0o444)
        if os.access(path, os.W_OK):
            # Running as root: the file counts as writable, so the save goes through
            # and the file keeps its read-only bits.
            self.assert_result(self.validate(ws), 0, ALL_CLEAR)
            self.assertEqual(self.read_definition_bytes(ws), DEFAULT_DEFINITION.encode())
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o444)
        else:
            self.assert_result(
                self.validate(ws), 2, "", "Failed to run validation Permission denied (os error 13)\n"
            )
            self.assertEqual(self.read_definition_bytes(ws), text.encode())


class UnreadableDefinitionTest(WorkspaceTestCase):
    """A definition that cannot be read: status 2, the reader's error, the file left as it was."""

    def check_failure(self, content, ws_files=None):
        ws = self.workspace({**(ws_files or members(("a", []))), DEFINITION: content})
        status, out, err = self.validate(ws)
        self.assertEqual((status, out), (2, ""), err)
        self.assertEqual(self.read_definition_bytes(ws), content if isinstance(content, bytes) else content.encode())
        return err

    def test_exact_messages(self):
        valid = json.loads(pretty(definition()))
        package_without_description = pretty(
            {**valid, "packages": [{"name": "a", "dependencies": [], "focus": None}]}
        )
        cases = {
            "empty object": ("{}", "missing field `layers` at line 1 column 2"),
            "object spread over lines": ("\n\n  {\n  }  ", "missing field `layers` at line 4 column 3"),
            "rule_violations is required": (
                pretty({k: v for k, v in valid.items() if k != "rule_violations"}),
                "missing field `rule_violations` at line 7 column 1",
            ),
            "first missing key in declaration order": (
                '{"rule_violations":[],"rules":[]}',
                "missing field `layers` at line 1 column 33",
            ),
            "nested record": (
                package_without_description,
                "missing field `description` at line 8 column 5",
            ),
            "rule without to": (
                '{"layers":[],"packages":[],"rules":[{"from":"A"}],"planned_packages":[],"domains":[],'
                '"rule_violations":[]}',
                "missing field `to` at line 1 column 48",
            ),
            "focus spelled in lower case": (
                pretty({**valid, "packages": [{"name": "a", "dependencies": [], "focus": "technical",
                                               "description": ""}]}),
                None,
            ),
        }
        for name, (content, message) in cases.items():
            with self.subTest(name):
                err = self.check_failure(content)
                if message is None:
                    self.assertRegex(err, "^Failed to run validation unknown variant `technical`, "
                                     "expected `Technical` or `Business`" + POSITION)
                else:
                    self.assertEqual(err, f"Failed to run validation {message}\n")

    def test_messages_with_reader_positions(self):
        valid = pretty(definition())
        compact = json.dumps(definition(), separators=(",", ":"))
        domain = {"name": "D", "description": "", "dsl": "", "domain_type": "core", "packages": []}
        cases = {
            "duplicate field": (
                compact.replace('{"layers":[]', '{"layers":[],"layers":[]'),
                "duplicate field `layers`",
            ),
            "duplicate nested field": (
                compact.replace('"rules":[]', '"rules":[{"from":"A","from":"A","to":"B"}]'),
                "duplicate field `from`",
            ),
            "domain type spelling": (
                pretty(definition(domains=[domain])),
                "unknown variant `core`, expected one of `Core`, `Supporting`, `Generic`",
            ),
            "second document": (valid + "\n" + valid, "trailing characters"),
            "text after the document": (valid + " x", "trailing characters"),
            "short array form": (
                "[[],[],[],[],[]]",
                "invalid length 5, expected struct ArchitectureConfig with 6 elements",
            ),
            "short nested array form": (
                compact.replace('"rules":[]', '"rules":[["A"]]'),
                "invalid length 1, expected struct Rule with 2 elements",
            ),
            "empty file": ("", ""),
            "only whitespace": (" \n\t", ""),
            "byte order mark": ("\ufeff" + valid, ""),
            "null list": (compact.replace('"rules":[]', '"rules":null'), ""),
            "null domain type": (pretty(definition(domains=[{**domain, "domain_type": None}])), ""),
            "string where a list belongs": (
                compact.replace('"layers":[]', '"layers":[{"name":"L","description":"","packages":"a"}]'),
                "",
            ),
            "not an object": ("42", ""),
            "unterminated": (valid[:-1], ""),
            "deeply nested where names belong": (
                compact.replace('"rules":[]', '"rules":' + "[" * 100_000 + "]" * 100_000), ""
            ),
        }
        for name, (content, message) in cases.items():
            with self.subTest(name):
                err = self.check_failure(content)
                self.assertRegex(err, "^Failed to run validation " + POSITION.replace(r" at", r".* at"))
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(message, err)

    def test_file_that_is_not_text(self):
        err = self.check_failure(b'{"layers":[{"name":"\xff"}]}')
        self.assertTrue(err.startswith("Failed to run validation "), err)
        self.assertEqual(err.count("\n"), 1, err)

    def test_directory_in_place_of_the_file(self):
        ws = self.workspace({**members(), DEFINITION + "/": None})
        self.assert_result(self.validate(ws), 2, "", "Failed to run validation Is a directory (os error 21)\n")
        self.assertTrue(os.path.isdir(os.path.join(ws, DEFINITION)))


if __name__ == "__main__":
    unittest.main()
