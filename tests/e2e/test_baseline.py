"""Accepted violations (architecture-baseline.json): what `validate` reports and stores with
them, how QUILLMARK_BASELINE rewrites the file, what it refuses, and the /api/baseline
endpoints. Without the file everything is as it always was."""

import json
import os
import unittest

import qmserver
from qmtest import (
    ALL_CLEAR,
    DEFINITION,
    WorkspaceTestCase,
    base_env,
    definition,
    package,
    pretty,
    under,
    violation,
    violation_output,
    workspace_manifest,
)

BASELINE = "architecture-baseline.json"

# a -> b is allowed; a -> c, b -> c and b -> d break the rules, in this order.
MEMBERS = {"a": ["b", "c"], "b": ["c", "d"], "c": [], "d": []}
LAYERS = [("Top", ["a"]), ("Mid", ["b"]), ("Low", ["c", "d"])]
RULES = [("Top", "Mid")]
A_C = ("a", "Top", "c", "Low")
B_C = ("b", "Mid", "c", "Low")
B_D = ("b", "Mid", "d", "Low")
ALL = [A_C, B_C, B_D]


def stale_line(source, target):
    return f"error: accepted violation `{source}` -> `{target}` no longer occurs; remove it from {BASELINE}\n"


def baseline_text(*entries):
    """The file form of a baseline: (from, to, reason) entries in the order given."""
    return json.dumps(
        {"accepted": [{"from": f, "to": t, "reason": r} for f, t, r in entries]}, indent=2, ensure_ascii=False
    )


def env(explain="never", baseline=None):
    e = base_env(DEV_MODE="1", QUILLMARK_EXPLAIN=explain)
    if baseline is not None:
        e["QUILLMARK_BASELINE"] = baseline
    return e


def workspace_files(members=None, baseline=None):
    members = MEMBERS if members is None else members
    files = {"Cargo.toml": workspace_manifest(["crates/*"])}
    for name, deps in members.items():
        files.update(under(f"crates/{name}", package(name, deps)))
    files[DEFINITION] = pretty(definition(LAYERS, [(n, []) for n in members], RULES))
    if baseline is not None:
        files[BASELINE] = baseline
    return files


class BaselineTestCase(WorkspaceTestCase):
    def path(self, ws, name=BASELINE):
        return os.path.join(ws, name)

    def read_bytes(self, ws, name=BASELINE):
        with open(self.path(ws, name), "rb") as f:
            return f.read()

    def stored(self, ws):
        return self.read_definition(ws)["rule_violations"]


class ValidateWithBaselineTest(BaselineTestCase):
    def test_without_a_file_nothing_changes(self):
        expected_stderr_always = (
            "note: a -> c\n"
            '  --> crates/a/Cargo.toml:8:1  c = { path = "../c" }\n'
            "  = no use of `c` found: the dependency looks unused\n"
            "note: b -> c\n"
            '  --> crates/b/Cargo.toml:7:1  c = { path = "../c" }\n'
            "  = no use of `c` found: the dependency looks unused\n"
            "note: b -> d\n"
            '  --> crates/b/Cargo.toml:8:1  d = { path = "../d" }\n'
            "  = no use of `d` found: the dependency looks unused\n"
        )
        expected_definition = pretty(
            definition(LAYERS, [(n, d) for n, d in MEMBERS.items()], RULES, violations=ALL)
        ).encode()
        for setting in (None, "", "prune"):
            for explain, stderr in (("never", ""), ("always", expected_stderr_always)):
                with self.subTest(baseline=setting, explain=explain):
                    ws = self.workspace(workspace_files())
                    result = self.validate(ws, env=env(explain, setting))
                    self.assert_result(result, 1, violation_output(ALL), stderr)
                    self.assertEqual(self.read_definition_bytes(ws), expected_definition)
                    self.assertFalse(os.path.lexists(self.path(ws)))

    def test_judged_by_the_baseline(self):
        # (entries, status, reported violations, standard error)
        cases = {
            "all accepted": ([("a", "c", "x"), ("b", "c", "y"), ("b", "d", "z")], 0, [], ""),
            "one new violation among accepted ones": ([("a", "c", "x"), ("b", "c", "y")], 1, [B_D], ""),
            "the order of the file does not matter": ([("b", "d", "z"), ("a", "c", "x")], 1, [B_C], ""),
            "an empty baseline reports everything": ([], 1, ALL, ""),
            "a stale entry fails the run": (
                [("a", "c", ""), ("b", "c", ""), ("b", "d", ""), ("c", "a", "")],
                1,
                [],
                stale_line("c", "a"),
            ),
            "entries on packages that are gone are stale, in file order": (
                [("zz-gone", "b", "old"), ("a", "c", ""), ("a", "gone", "old")],
                1,
                [B_C, B_D],
                stale_line("zz-gone", "b") + stale_line("a", "gone"),
            ),
            "the allowed dependency is no violation to accept": (
                [("a", "b", "allowed anyway"), ("a", "c", ""), ("b", "c", ""), ("b", "d", "")],
                1,
                [],
                stale_line("a", "b"),
            ),
            "the direction counts": ([("c", "a", ""), ("a", "c", "")], 1, [B_C, B_D], stale_line("c", "a")),
        }
        for name, (entries, status, reported, stderr) in cases.items():
            with self.subTest(name):
                text = baseline_text(*entries)
                ws = self.workspace(workspace_files(baseline=text))
                self.assert_result(self.validate(ws, env=env()), status, violation_output(reported), stderr)
                # Every violation is stored, accepted or not; the baseline is only read.
                self.assertEqual(self.stored(ws), [violation(*v) for v in ALL])
                self.assertEqual(self.read_bytes(ws), text.encode())

    def test_stale_entries_are_written_whatever_the_explain_mode(self):
        text = baseline_text(("a", "c", ""), ("b", "c", ""), ("b", "d", ""), ("d", "a", ""))
        for mode in ("never", "auto", "always", "bogus"):
            with self.subTest(mode):
                ws = self.workspace(workspace_files(baseline=text))
                status, out, err = self.validate(ws, env=env(mode))
                self.assertEqual((status, out), (1, ALL_CLEAR))
                self.assertTrue(err.startswith(stale_line("d", "a")), err)

    def test_explanations(self):
        text = baseline_text(("a", "c", "legacy importer"), ("b", "c", ""), ("c", "d", " "))
        ws = self.workspace(workspace_files(baseline=text))
        self.assert_result(
            self.validate(ws, env=env("always")),
            1,
            violation_output([B_D]),
            stale_line("c", "d")
            + f"note: 2 accepted violations are not reported ({BASELINE})\n"
            + f"warning: accepted violation `b` -> `c` has no reason; say why it is accepted in {BASELINE}\n"
            + f"warning: accepted violation `c` -> `d` has no reason; say why it is accepted in {BASELINE}\n"
            # Evidence only for what is reported.
            + "note: b -> d\n"
            + '  --> crates/b/Cargo.toml:8:1  d = { path = "../d" }\n'
            + "  = no use of `d` found: the dependency looks unused\n",
        )

    def test_a_package_listed_twice_is_accepted_twice(self):
        files = workspace_files(baseline=baseline_text(("a", "c", "x"), ("b", "c", "y")))
        files[DEFINITION] = pretty(definition(LAYERS, [("a", []), ("b", []), ("a", [])], RULES))
        ws = self.workspace(files)
        status, out, err = self.validate(ws, env=env("always"))
        self.assertEqual((status, out), (1, violation_output([B_D])))
        self.assertIn(f"note: 3 accepted violations are not reported ({BASELINE})\n", err)
        self.assertEqual(self.stored(ws), [violation(*v) for v in [A_C, B_C, B_D, A_C]])


class BaselineUpdateTest(BaselineTestCase):
    def test_record_and_prune(self):
        # (file before or None, setting, status, stdout, stderr, file after)
        cases = {
            "record creates the file": (
                None,
                "record",
                0,
                ALL_CLEAR,
                "",
                baseline_text(("a", "c", ""), ("b", "c", ""), ("b", "d", "")),
            ),
            "record keeps reasons, adds new pairs and drops stale ones": (
                baseline_text(("zz", "a", "gone"), ("b", "d", "kept"), ("a", "c", "also kept")),
                "record",
                0,
                ALL_CLEAR,
                "",
                baseline_text(("a", "c", "also kept"), ("b", "c", ""), ("b", "d", "kept")),
            ),
            "record sorts a hand-written file": (
                '{"accepted":[{"to":"d","from":"b"},{"from":"b","to":"c","reason":"r"},{"from":"a","to":"c"}]}',
                "record",
                0,
                ALL_CLEAR,
                "",
                baseline_text(("a", "c", ""), ("b", "c", "r"), ("b", "d", "")),
            ),
            "prune removes stale entries only": (
                baseline_text(("zz", "a", "gone"), ("b", "d", "kept"), ("a", "b", "allowed now"), ("a", "c", "")),
                "prune",
                1,
                violation_output([B_C]),
                "",
                baseline_text(("a", "c", ""), ("b", "d", "kept")),
            ),
            "prune with nothing stale leaves the file alone": (
                '{"accepted": [{"from": "b", "to": "d"}]}',
                "prune",
                1,
                violation_output([A_C, B_C]),
                "",
                '{"accepted": [{"from": "b", "to": "d"}]}',
            ),
            "record leaves an up-to-date file alone": (
                baseline_text(("a", "c", "x"), ("b", "c", ""), ("b", "d", "")),
                "record",
                0,
                ALL_CLEAR,
                "",
                baseline_text(("a", "c", "x"), ("b", "c", ""), ("b", "d", "")),
            ),
        }
        for name, (before, setting, status, stdout, stderr, after) in cases.items():
            with self.subTest(name):
                ws = self.workspace(workspace_files(baseline=before))
                self.assert_result(self.validate(ws, env=env(baseline=setting)), status, stdout, stderr)
                self.assertEqual(self.read_bytes(ws), after.encode())
                self.assertEqual(self.stored(ws), [violation(*v) for v in ALL])

    def test_record_with_no_violations_writes_an_empty_list(self):
        ws = self.workspace(workspace_files(members={"a": ["b"], "b": [], "c": [], "d": []}))
        self.assert_result(self.validate(ws, env=env(baseline="record")), 0, ALL_CLEAR)
        self.assertEqual(self.read_bytes(ws), b'{\n  "accepted": []\n}')

    def test_names_are_kept_exactly(self):
        members = {"a\u00e9": ["b"], "b": []}
        files = workspace_files(members=members)
        files[DEFINITION] = pretty(definition([("T", ["a\u00e9"]), ("L", ["b"])], [(n, []) for n in members]))
        ws = self.workspace(files)
        self.assert_result(self.validate(ws, env=env(baseline="record")), 0, ALL_CLEAR)
        self.assertEqual(self.read_bytes(ws), baseline_text(("a\u00e9", "b", "")).encode())
        self.assert_result(self.validate(ws, env=env()), 0, ALL_CLEAR)

    def test_an_unknown_setting_is_refused(self):
        ws = self.workspace(workspace_files())
        before = self.read_definition_bytes(ws)
        self.assert_result(
            self.validate(ws, env=env(baseline="recrod")),
            2,
            "",
            "Failed to run validation QUILLMARK_BASELINE is `recrod`; it must be `record` or `prune`\n",
        )
        self.assertEqual(self.read_definition_bytes(ws), before)
        self.assertFalse(os.path.lexists(self.path(ws)))


def make_fifo(path):
    os.mkfifo(path)


def make_huge(path):
    # Valid JSON, but beyond any baseline: a reason of 17 MiB.
    with open(path, "w") as f:
        f.write('{"accepted": [{"from": "a", "to": "c", "reason": "')
        f.write("x" * (17 << 20))
        f.write('"}]}')


BAD_FILES = {
    # name: (contents or maker, cause)
    "not JSON": ("accepted: a -> c", "expected value at line 1 column 1"),
    "empty": ("", "EOF while parsing a value at line 1 column 0"),
    "cut short": ('{"accepted": [\n  {"from": "a"', "EOF while parsing an object at line 2 column 14"),
    "trailing characters": ('{"accepted": []} x', "trailing characters at line 1 column 18"),
    "a list at the top": ("[]", "invalid type: sequence, expected struct Baseline at line 1 column 1"),
    "a definition instead": (pretty(definition()), "unknown field `layers`, expected `accepted` at line 2 column 10"),
    "no list": ("{}", "missing field `accepted` at line 1 column 2"),
    "the list is a map": ('{"accepted": {}}', "invalid type: map, expected a sequence at line 1 column 14"),
    "an entry is a string": ('{"accepted": ["a -> c"]}', 'invalid type: string "a -> c", expected struct AcceptedViolation at line 1 column 22'),
    "an entry in array form": (
        '{"accepted": [["a", "c", ""]]}',
        "invalid type: sequence, expected struct AcceptedViolation at line 1 column 15",
    ),
    "an entry without `to`": ('{"accepted": [{"from": "a"}]}', "missing field `to` at line 1 column 27"),
    "a name that is a number": ('{"accepted": [{"from": 1, "to": "c"}]}', "invalid type: integer `1`, expected a string at line 1 column 24"),
    "a name that is null": ('{"accepted": [{"from": "a", "to": null}]}', "invalid type: null, expected a string at line 1 column 38"),
    "a reason that is a list": (
        '{"accepted": [{"from": "a", "to": "c", "reason": ["x"]}]}',
        "invalid type: sequence, expected a string at line 1 column 50",
    ),
    "a misspelt key": (
        '{"accepted": [{"from": "a", "to": "c", "reasn": "x"}]}',
        "unknown field `reasn`, expected one of `from`, `to`, `reason` at line 1 column 46",
    ),
    "the answer of the endpoint": (
        '{"accepted": [], "stale": []}',
        "unknown field `stale`, expected `accepted` at line 1 column 24",
    ),
    "a key given twice": ('{"accepted": [{"from": "a", "from": "b", "to": "c"}]}', "duplicate field `from` at line 1 column 34"),
    "a pair given twice": (
        baseline_text(("a", "c", "one"), ("b", "c", ""), ("a", "c", "two")),
        "duplicate accepted violation `a` -> `c` at line 13 column 5",
    ),
    "invalid UTF-8": (b'{"accepted": [{"from": "a\xff", "to": "c"}]}', "stream did not contain valid UTF-8"),
    "a directory": (os.mkdir, "Is a directory (os error 21)"),
    "a named pipe": (make_fifo, "Not a regular file"),
    "a link to /dev/zero": (lambda path: os.symlink("/dev/zero", path), "Not a regular file"),
    "a dangling link": (lambda path: os.symlink("nowhere.json", path), "No such file or directory (os error 2)"),
    "a huge file": (make_huge, "file is larger than 16777216 bytes"),
}


class BadBaselineTest(BaselineTestCase):
    def put(self, ws, content):
        path = self.path(ws)
        if callable(content):
            content(path)
        else:
            with open(path, "wb") as f:
                f.write(content.encode() if isinstance(content, str) else content)

    def snapshot(self, ws):
        """What a failed run must leave as it was: the definition and the baseline's bytes or kind."""
        path = self.path(ws)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                kept = f.read()
        else:
            kept = (os.path.islink(path), os.path.isdir(path), os.lstat(path).st_mode)
        return self.read_definition_bytes(ws), kept, sorted(os.listdir(ws))

    def test_each_bad_file_fails_the_run_and_nothing_is_written(self):
        for name, (content, cause) in BAD_FILES.items():
            for setting in (None, "record", "prune"):
                with self.subTest(name, baseline=setting):
                    ws = self.workspace(workspace_files())
                    self.put(ws, content)
                    before = self.snapshot(ws)
                    self.assert_result(
                        self.validate(ws, env=env("always", setting)),
                        2,
                        "",
                        f"Failed to run validation {BASELINE}: {cause}\n",
                    )
                    self.assertEqual(self.snapshot(ws), before)

    def test_a_missing_definition_is_not_created(self):
        files = workspace_files(baseline="not json")
        del files[DEFINITION]
        ws = self.workspace(files)
        self.assert_result(
            self.validate(ws, env=env(baseline="record")),
            2,
            "",
            f"Failed to run validation {BASELINE}: expected value at line 1 column 2\n",
        )
        self.assertEqual(sorted(os.listdir(ws)), sorted(["Cargo.toml", "crates", BASELINE]))

    def test_an_unreadable_definition_is_the_error(self):
        for baseline in (baseline_text(("a", "c", "")), "not json"):
            with self.subTest(baseline=baseline):
                files = workspace_files(baseline=baseline)
                files[DEFINITION] = "{}"
                ws = self.workspace(files)
                self.assert_result(
                    self.validate(ws, env=env(baseline="record")),
                    2,
                    "",
                    "Failed to run validation missing field `layers` at line 1 column 2\n",
                )
                self.assertEqual(self.read_definition_bytes(ws), b"{}")
                self.assertEqual(self.read_bytes(ws), baseline.encode())


class BaselineServerTest(BaselineTestCase):
    """GET and POST /api/baseline."""

    def post(self, body, content_type="application/json"):
        headers = {} if content_type is None else {"Content-Type": content_type}
        return qmserver.request("POST", "/api/baseline", body.encode() if isinstance(body, str) else body, headers)

    def test_get_judges_against_the_stored_violations_and_writes_nothing(self):
        text = baseline_text(("zz", "a", "gone"), ("a", "c", "legacy"), ("b", "d", ""))
        ws = self.workspace(workspace_files(baseline=text))
        self.assertEqual(self.validate(ws, env=env())[0], 1)
        definition_before = self.read_definition_bytes(ws)
        mtimes = {n: os.stat(self.path(ws, n)).st_mtime_ns for n in (DEFINITION, BASELINE)}
        qmserver.start_server(self, ws)
        status, content_type, body = qmserver.request("GET", "/api/baseline")
        self.assertEqual((status, content_type), (200, "application/json"))
        self.assertEqual(
            body,
            '{"accepted":[{"from":"zz","to":"a","reason":"gone"},{"from":"a","to":"c","reason":"legacy"},'
            '{"from":"b","to":"d","reason":""}],"stale":[{"from":"zz","to":"a","reason":"gone"}]}',
        )
        self.assertEqual(self.read_definition_bytes(ws), definition_before)
        self.assertEqual(self.read_bytes(ws), text.encode())
        self.assertEqual({n: os.stat(self.path(ws, n)).st_mtime_ns for n in mtimes}, mtimes)

    def test_get_without_files_creates_none(self):
        files = workspace_files()
        del files[DEFINITION]
        ws = self.workspace(files)
        qmserver.start_server(self, ws)
        self.assertEqual(
            qmserver.request("GET", "/api/baseline"), (200, "application/json", '{"accepted":[],"stale":[]}')
        )
        self.assertEqual(sorted(os.listdir(ws)), ["Cargo.toml", "crates"])

    def test_get_with_a_bad_file(self):
        for name in ("not JSON", "a named pipe", "a pair given twice"):
            with self.subTest(name):
                content, cause = BAD_FILES[name]
                ws = self.workspace(workspace_files())
                BadBaselineTest.put(self, ws, content)
                with qmserver.UiServer(ws):
                    self.assertEqual(
                        qmserver.request("GET", "/api/baseline"),
                        (500, "text/plain; charset=utf-8", f"{BASELINE}: {cause}"),
                    )

    def test_post_stores_the_sorted_document(self):
        ws = self.workspace(workspace_files(baseline=baseline_text(("a", "c", "old"))))
        self.assertEqual(self.validate(ws, env=env())[0], 1)
        qmserver.start_server(self, ws)
        body = json.dumps(
            {"accepted": [{"from": "b", "to": "d", "reason": "r\u00e9"}, {"from": "a", "to": "c"}, {"from": "x", "to": "y", "reason": "stale"}]}
        )
        status, content_type, answer = self.post(body, "application/json; charset=utf-8")
        self.assertEqual((status, content_type), (200, "application/json"))
        self.assertEqual(
            answer,
            '{"accepted":[{"from":"a","to":"c","reason":""},{"from":"b","to":"d","reason":"r\u00e9"},'
            '{"from":"x","to":"y","reason":"stale"}]}',
        )
        self.assertEqual(
            self.read_bytes(ws), baseline_text(("a", "c", ""), ("b", "d", "r\u00e9"), ("x", "y", "stale")).encode()
        )
        self.assertEqual(
            json.loads(qmserver.request("GET", "/api/baseline")[2])["stale"], [{"from": "x", "to": "y", "reason": "stale"}]
        )
        # An empty list is a baseline too.
        self.assertEqual(self.post('{"accepted": []}'), (200, "application/json", '{"accepted":[]}'))
        self.assertEqual(self.read_bytes(ws), b'{\n  "accepted": []\n}')

    def test_post_refuses_what_is_no_baseline(self):
        text = baseline_text(("a", "c", "kept"))
        ws = self.workspace(workspace_files(baseline=text))
        qmserver.start_server(self, ws)
        parse = "Failed to parse the request body as JSON: "
        shape = "Failed to deserialize the JSON body into the target type: "
        cases = [
            ("no content type", '{"accepted": []}', None, 415, "Expected request with `Content-Type: application/json`"),
            ("plain text", '{"accepted": []}', "text/plain", 415, "Expected request with `Content-Type: application/json`"),
            ("not JSON", "accept all", "application/json", 422, parse + "expected value at line 1 column 1"),
            ("empty", "", "application/json", 422, parse + "EOF while parsing a value at line 1 column 0"),
            ("invalid UTF-8", b'{"accepted": [{"from": "\xff"}]}', "application/json", 422, parse + "invalid UTF-8 in string at line 1 column 25"),
        ]
        for name in ("no list", "the list is a map", "an entry without `to`", "a name that is a number",
                     "a misspelt key", "the answer of the endpoint", "a pair given twice", "an entry in array form"):
            content, cause = BAD_FILES[name]
            cases.append((name, content, "application/json", 422, shape + cause))
        for name, body, content_type, status, message in cases:
            with self.subTest(name):
                self.assertEqual(self.post(body, content_type), (status, "text/plain; charset=utf-8", message))
                self.assertEqual(self.read_bytes(ws), text.encode())

    def test_post_from_another_site_is_refused(self):
        text = baseline_text(("a", "c", "kept"))
        ws = self.workspace(workspace_files(baseline=text))
        qmserver.start_server(self, ws)
        status, _, _ = qmserver.request(
            "POST",
            "/api/baseline",
            b'{"accepted": []}',
            {"Content-Type": "application/json", "Origin": "https://example.com"},
        )
        self.assertEqual(status, 403)
        self.assertEqual(self.read_bytes(ws), text.encode())


if __name__ == "__main__":
    unittest.main()
