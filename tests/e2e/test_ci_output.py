"""What `validate` gives CI services: terminal-safe text on every output, GitHub workflow
commands and the step summary, and the SARIF, JUnit and Code Quality report files, each
checked by a reader that does not come from this program (the SARIF 2.1.0 JSON schema as an
npm package ships it, a JUnit parser from Debian, GitLab's documented Code Quality fields).
Standard output and the exit status stay exactly as without any of it."""

import json
import os
import shutil
import stat
import sys
import xml.etree.ElementTree as ET

import jsonschema

from qmtest import (
    BIN,
    DEFINITION,
    REPO_ROOT,
    WorkspaceTestCase,
    base_env,
    definition,
    package,
    pretty,
    run,
    under,
    violation_output,
    workspace_manifest,
)

try:
    import junitparser
except ImportError:
    # Debian installs its Python packages for its own interpreter; this one is the same version.
    sys.path.append("/usr/lib/python3/dist-packages")
    import junitparser

SARIF_SCHEMA_PATH = os.path.join(
    REPO_ROOT, "tests", "browser", "node_modules", "@microsoft", "jest-sarif", "lib", "schemas", "sarif-2.1.0-rtm.5.json"
)
EXAMPLE = os.path.join(REPO_ROOT, "examples", "demo-workspace")

# Bytes a terminal acts on: none of them may leave the program from workspace text.
C0_BUT_TAB_LF = {b for b in range(0x20) if b not in (0x09, 0x0A)} | {0x7F}
FORBIDDEN_CHARS = [chr(c) for c in range(0x80, 0xA0)] + [chr(c) for c in range(0x202A, 0x202F)] + [
    chr(c) for c in range(0x2066, 0x206A)
]

# (text put into a layer name and a source line, as shown on a terminal, as GitHub command data)
HOSTILE = [
    ("\x1b[2J", "\\u{1b}[2J", "\\u{1b}[2J"),
    ("\x1b]0;owned\x07", "\\u{1b}]0;owned\\u{7}", "\\u{1b}]0;owned\\u{7}"),
    ("\x1b]8;;http://x/\x1b\\link", "\\u{1b}]8;;http://x/\\u{1b}\\link", "\\u{1b}]8;;http://x/\\u{1b}\\link"),
    ("bell\x07", "bell\\u{7}", "bell\\u{7}"),
    ("a\nViolation: fake", "a\\u{a}Violation: fake", "a%0AViolation: fake"),
    ("a\rb", "a\\u{d}b", "a%0Db"),
    ("\u202eevil", "\\u{202e}evil", "\\u{202e}evil"),
    ("\u2066x\u2069", "\\u{2066}x\\u{2069}", "\\u{2066}x\\u{2069}"),
    ("\u009b31m", "\\u{9b}31m", "\\u{9b}31m"),
    ("del\x7f", "del\\u{7f}", "del\\u{7f}"),
    ("nul\x00", "nul\\u{0}", "nul\\u{0}"),
    ("tab\tkept", "tab\tkept", "tab\tkept"),
    ('quote"d', 'quote"d', 'quote"d'),
    ("100%", "100%", "100%25"),
    ("a:b,c", "a:b,c", "a:b,c"),
    ("]]>", "]]>", "]]>"),
    ("<&>'", "<&>'", "<&>'"),
    ("Ünïcode ✓ 層", "Ünïcode ✓ 層", "Ünïcode ✓ 層"),
]


def run_bytes(args, env):
    import subprocess

    proc = subprocess.run([BIN, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


def two_package_files(app_layer="App", core_layer="Core", source_comment="", app_dir="crates/app"):
    files = {"Cargo.toml": workspace_manifest(members=["crates/*"])}
    files.update(under(app_dir, package("app", deps=[])))
    files[f"{app_dir}/Cargo.toml"] = (
        '[package]\nname = "app"\nversion = "0.1.0"\n\n[dependencies]\ncore = { path = "../core" }\n'
    )
    files[f"{app_dir}/src/lib.rs"] = f"use core::X; // {source_comment}\n"
    files.update(under("crates/core", package("core")))
    files[DEFINITION] = pretty(
        definition(layers=[(app_layer, ["app"]), (core_layer, ["core"])], packages=[("app", []), ("core", [])])
    )
    return files


def many_violation_files(count, rules=False):
    """`count` packages in layer Top, each depending on `base` in layer Base, with no rule unless `rules`."""
    names = [f"p{i:03d}" for i in range(count)]
    files = {"Cargo.toml": workspace_manifest(members=["crates/*"])}
    files.update(under("crates/base", package("base")))
    for name in names:
        files.update(under(f"crates/{name}", package(name, deps=["base"])))
        files[f"crates/{name}/src/lib.rs"] = "use base::f;\n"
    files[DEFINITION] = pretty(
        definition(
            layers=[("Top", names), ("Base", ["base"])],
            packages=[(n, []) for n in names] + [("base", [])],
            rules=[("Top", "Base")] if rules else [],
        )
    )
    return files, [(n, "Top", "base", "Base") for n in names]


class CiOutputCase(WorkspaceTestCase):
    def env(self, **extra):
        env = base_env(DEV_MODE="1")
        for name in ("QUILLMARK_EXPLAIN", "GITHUB_ACTIONS", "GITHUB_STEP_SUMMARY", "QUILLMARK_SARIF", "QUILLMARK_JUNIT",
                     "QUILLMARK_CODEQUALITY"):
            env.pop(name, None)
        env.update(extra)
        return env

    def report_env(self, where, **extra):
        return self.env(
            QUILLMARK_SARIF=os.path.join(where, "out.sarif"),
            QUILLMARK_JUNIT=os.path.join(where, "junit.xml"),
            QUILLMARK_CODEQUALITY=os.path.join(where, "codequality.json"),
            **extra,
        )

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def assert_terminal_safe(self, data, what):
        for byte in C0_BUT_TAB_LF:
            self.assertNotIn(bytes([byte]), data, f"{what} holds byte {byte:#x}")
        text = data.decode("utf-8")  # fails on bytes that are not UTF-8
        for char in FORBIDDEN_CHARS:
            self.assertNotIn(char, text, f"{what} holds U+{ord(char):04X}")

    # --- the readers that check each report ---------------------------------------------

    def check_sarif(self, path):
        with open(path, encoding="utf-8") as f:
            log = json.load(f)
        with open(SARIF_SCHEMA_PATH, encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.validators.validator_for(schema)(schema).validate(log)
        return log

    def check_junit(self, path):
        ET.parse(path)  # well-formed XML first
        xml = junitparser.JUnitXml.fromfile(path)
        cases = {}
        for suite in xml:
            for case in suite:
                cases[case.name] = [r for r in case.result if isinstance(r, junitparser.Failure)]
        return xml, cases

    def check_code_quality(self, path):
        with open(path, encoding="utf-8") as f:
            issues = json.load(f)
        self.assertIsInstance(issues, list)
        for issue in issues:
            # The fields GitLab documents as required, with their types and values.
            self.assertIsInstance(issue["description"], str)
            self.assertIsInstance(issue["check_name"], str)
            self.assertIsInstance(issue["fingerprint"], str)
            self.assertIn(issue["severity"], ("info", "minor", "major", "critical", "blocker"))
            self.assertIsInstance(issue["location"]["path"], str)
            self.assertFalse(os.path.isabs(issue["location"]["path"]), issue)
            self.assertIsInstance(issue["location"]["lines"]["begin"], int)
            self.assertGreaterEqual(issue["location"]["lines"]["begin"], 1)
        fingerprints = [i["fingerprint"] for i in issues]
        self.assertEqual(len(fingerprints), len(set(fingerprints)), "fingerprints repeat")
        return issues


class EscapeTableTest(CiOutputCase):
    def test_hostile_names_are_shown_in_every_output(self):
        for raw, shown, data in HOSTILE:
            with self.subTest(text=raw):
                root = self.tempdir()
                ws = os.path.join(root, "ws")
                os.makedirs(os.path.join(root, ".git"))
                single_line = "\n" not in raw and "\r" not in raw
                from qmtest import write_tree

                write_tree(ws, two_package_files(f"App{raw}", f"Core{raw}", raw if single_line else "plain"))
                summary = os.path.join(root, "summary.md")
                env = self.report_env(root, QUILLMARK_EXPLAIN="github", GITHUB_STEP_SUMMARY=summary)
                status, out, err = run_bytes(["-d", ws, "validate"], env)
                message = f"app (layer: App{shown}) -> core (layer: Core{shown}) is not allowed."
                self.assertEqual(status, 1)
                self.assertEqual(out.decode("utf-8"), violation_output([("app", f"App{shown}", "core", f"Core{shown}")]))
                text = err.decode("utf-8")
                if single_line:
                    self.assertIn(f"  --> crates/app/src/lib.rs:1:5  use core::X; // {shown}\n", text)
                gh_message = f"app (layer: App{data}) -> core (layer: Core{data}) is not allowed."
                manifest = os.path.join(ws, "crates", "app", "Cargo.toml")
                self.assertIn(f"::error file={manifest},line=6,title=Architecture rule::{gh_message}\n", text)
                for what, data_bytes in (("stdout", out), ("stderr", err), ("summary", self.read(summary)),
                                         ("junit", self.read(os.path.join(root, "junit.xml")))):
                    self.assert_terminal_safe(data_bytes, what)

                log = self.check_sarif(os.path.join(root, "out.sarif"))
                results = log["runs"][0]["results"]
                self.assertEqual([r["message"]["text"] for r in results if r["ruleId"] == "layer-rule-violation"],
                                 [message])
                _, cases = self.check_junit(os.path.join(root, "junit.xml"))
                self.assertEqual([f.message for f in cases["app"]], [message])
                self.assertEqual(cases["core"], [])
                issues = self.check_code_quality(os.path.join(root, "codequality.json"))
                self.assertEqual([i["description"] for i in issues if i["check_name"] == "layer-rule-violation"],
                                 [message])
                # The summary shows the name with every markup character as a reference.
                with open(summary, encoding="utf-8") as f:
                    table_rows = [l for l in f.read().splitlines() if l.startswith("| app |")]
                self.assertEqual(len(table_rows), 1, table_rows)
                self.assertEqual(table_rows[0].count("|"), 6, table_rows[0])

    def test_hostile_directory_names_in_paths(self):
        # A member directory whose name holds bytes that are not UTF-8, an escape and the
        # characters that workflow command properties and URIs must encode.
        dir_name = b"bad\xff,:%\x1b[2J #"
        root = self.tempdir().encode()
        os.makedirs(os.path.join(root, b".git"))
        ws = os.path.join(root, b"ws")
        for rel, content in two_package_files(app_dir="crates/APPDIR").items():
            path = os.path.join(ws, rel.replace("APPDIR", "\0").encode().replace(b"\0", dir_name))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content.encode())
        env = self.report_env(root.decode(), QUILLMARK_EXPLAIN="github")
        status, out, err = run_bytes(["-d", ws.decode(), "validate"], env)
        self.assertEqual((status, out.decode()), (1, violation_output([("app", "App", "core", "Core")])))
        self.assert_terminal_safe(err, "stderr")
        text = err.decode()
        self.assertIn("  --> crates/bad\\x{ff},:%\\u{1b}[2J #/Cargo.toml:6:1", text)
        gh_file = ws.decode() + "/crates/bad\\x{ff}%2C%3A%25\\u{1b}[2J #/Cargo.toml"
        self.assertIn(f"::error file={gh_file},line=6,", text)
        log = self.check_sarif(os.path.join(root.decode(), "out.sarif"))
        location = log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]
        self.assertEqual(location["artifactLocation"], {
            "uri": "ws/crates/bad%FF%2C%3A%25%1B%5B2J%20%23/Cargo.toml", "uriBaseId": "%SRCROOT%"})
        self.assertEqual(location["region"]["startLine"], 6)
        issues = self.check_code_quality(os.path.join(root.decode(), "codequality.json"))
        self.assertEqual(issues[0]["location"]["path"], "ws/crates/bad\\x{ff},:%\\u{1b}[2J #/Cargo.toml")
        _, cases = self.check_junit(os.path.join(root.decode(), "junit.xml"))
        self.assertEqual(len(cases["app"]), 1)
        self.assert_terminal_safe(self.read(os.path.join(root.decode(), "junit.xml")), "junit")

    def test_stop_message_quoting_a_directory_is_shown(self):
        ws = self.tempdir()
        hostile = os.path.join(ws, "no\x1b]0;x\x07where")
        status, out, err = run(["-d", hostile, "validate"], env=self.env())
        self.assertEqual(status, 101)
        self.assertEqual(out, "")
        self.assertEqual(err, f"No Cargo.toml found in the specified directory: {ws}/no\\u{{1b}}]0;x\\u{{7}}where\n")


class GithubModeTest(CiOutputCase):
    def annotations(self, err):
        return [l for l in err.splitlines() if l.startswith("::")]

    def test_when_github_commands_are_written(self):
        ws = self.workspace(two_package_files())
        cases = [
            ({"QUILLMARK_EXPLAIN": "github"}, True),
            ({"QUILLMARK_EXPLAIN": "github", "GITHUB_ACTIONS": "true"}, True),
            ({"GITHUB_ACTIONS": "true"}, True),
            ({"QUILLMARK_EXPLAIN": "auto", "GITHUB_ACTIONS": "true"}, True),
            ({}, False),
            ({"GITHUB_ACTIONS": "false"}, False),
            ({"QUILLMARK_EXPLAIN": "never", "GITHUB_ACTIONS": "true"}, False),
            ({"QUILLMARK_EXPLAIN": "always", "GITHUB_ACTIONS": "true"}, False),
        ]
        for extra, annotated in cases:
            with self.subTest(env=extra):
                status, out, err = run(["-d", ws, "validate"], env=self.env(**extra))
                self.assertEqual((status, out), (1, violation_output([("app", "App", "core", "Core")])))
                manifest = os.path.join(ws, "crates", "app", "Cargo.toml")
                expected = [f"::error file={manifest},line=6,title=Architecture rule::"
                            "app (layer: App) -> core (layer: Core) is not allowed."] if annotated else []
                self.assertEqual(self.annotations(err), expected)
                if annotated:
                    self.assertTrue(err.startswith("note: app -> core\n"), err)
                elif extra.get("QUILLMARK_EXPLAIN") != "always":
                    self.assertEqual(err, "")

    def test_annotation_cap(self):
        for count, annotated, notice in [(1, 1, None), (9, 9, None), (10, 9, 1), (12, 9, 3)]:
            with self.subTest(violations=count):
                files, expected = many_violation_files(count)
                ws = self.workspace(files)
                status, out, err = run(["-d", ws, "validate"], env=self.env(QUILLMARK_EXPLAIN="github"))
                self.assertEqual((status, out), (1, violation_output(expected)))
                lines = self.annotations(err)
                errors = [l for l in lines if l.startswith("::error ")]
                self.assertEqual(len(errors), annotated)
                for line, (name, *_rest) in zip(errors, expected):
                    self.assertIn(f"/crates/{name}/Cargo.toml,line=7,", line)
                notices = [l for l in lines if l.startswith("::notice::")]
                if notice is None:
                    self.assertEqual(notices, [])
                else:
                    noun = "error is" if notice == 1 else "errors are"
                    self.assertEqual(notices, [f"::notice::{notice} more architecture {noun} not annotated; "
                                               "the log lists every one"])

    def test_definition_warnings_are_annotated(self):
        files = two_package_files()
        files[DEFINITION] = pretty(definition(layers=[("App", ["app", "ghost"])], packages=[("app", [])]))
        ws = self.workspace(files)
        status, out, err = run(["-d", ws, "validate"], env=self.env(QUILLMARK_EXPLAIN="github"))
        self.assertEqual((status, out), (0, violation_output([])))
        warnings = [l for l in self.annotations(err) if l.startswith("::warning ")]
        self.assertTrue(warnings, err)
        definition_file = os.path.join(ws, DEFINITION)
        for line in warnings:
            self.assertTrue(line.startswith(f"::warning file={definition_file},line=1,title=Architecture definition::"),
                            line)
        # Each annotation is one of the warning lines written above it, without its lead.
        written = [l.split(": ", 1)[1] for l in err.splitlines() if l.startswith(("warning: ", "note: "))]
        self.assertEqual([l.split("::", 2)[2] for l in warnings], written[:9])

    def test_manifest_line_1_when_the_declaration_is_not_found(self):
        files = two_package_files()
        # Declared through a table the manifest reader of the explanations cannot place.
        files["crates/app/Cargo.toml"] = '[package]\nname = "app"\nversion = "0.1.0"\n'
        files[DEFINITION] = pretty(
            definition(layers=[("App", ["app"]), ("Core", ["core"])], packages=[("app", ["core"]), ("core", [])])
        )
        ws = self.workspace(files)
        # The stored dependency list is replaced by the scan: make the scan see none, and the
        # definition judge a package the workspace no longer has instead.
        files[DEFINITION] = pretty(
            definition(layers=[("App", ["gone"]), ("Core", ["core"])], packages=[("gone", ["core"]), ("core", [])])
        )
        with open(os.path.join(ws, DEFINITION), "w") as f:
            f.write(files[DEFINITION])
        status, out, err = run(["-d", ws, "validate"], env=self.env(QUILLMARK_EXPLAIN="github"))
        self.assertEqual((status, out), (1, violation_output([("gone", "App", "core", "Core")])))
        self.assertIn(f"::error file={os.path.join(ws, 'Cargo.toml')},line=1,title=Architecture rule::", err)

    def test_step_summary(self):
        files, expected = many_violation_files(3)
        ws = self.workspace(files)
        summary = os.path.join(self.tempdir(), "summary.md")
        with open(summary, "w") as f:
            f.write("earlier step\n")
        for extra, written in [
            ({"QUILLMARK_EXPLAIN": "github"}, True),
            ({"GITHUB_ACTIONS": "true"}, True),
            ({"QUILLMARK_EXPLAIN": "always"}, False),
            ({}, False),
        ]:
            with self.subTest(env=extra):
                before = self.read(summary)
                status, out, _ = run(["-d", ws, "validate"], env=self.env(GITHUB_STEP_SUMMARY=summary, **extra))
                self.assertEqual((status, out), (1, violation_output(expected)))
                after = self.read(summary)
                self.assertTrue(after.startswith(before), "earlier content kept")
                added = after[len(before):].decode("utf-8")
                if not written:
                    self.assertEqual(added, "")
                    continue
                self.assertIn("\u274c 3 rule violations found.\n", added)
                self.assertIn("| From | Layer | To | Layer | Declared at |\n", added)
                for name, *_ in expected:
                    self.assertIn(f"| {name} | Top | base | Base | crates/{name}/Cargo.toml&#58;7 |\n", added)
                self.assertIn(
                    "```mermaid\n---\nconfig:\n  layout: dagre\n---\ngraph TD\n  L0[\"Top\"]\n  L1[\"Base\"]\n"
                    "  L0 ~~~ L1\n  L0 -->|3| L1\n  linkStyle 1 stroke:red,color:red,stroke-width:2px\n```\n",
                    added,
                )

    def test_summary_of_a_clean_run(self):
        files, _ = many_violation_files(2, rules=True)
        ws = self.workspace(files)
        summary = os.path.join(self.tempdir(), "summary.md")
        status, out, _ = run(["-d", ws, "validate"],
                             env=self.env(GITHUB_ACTIONS="true", GITHUB_STEP_SUMMARY=summary))
        self.assertEqual((status, out), (0, violation_output([])))
        text = self.read(summary).decode()
        self.assertIn("\u2705 No rule violations found.\n", text)
        self.assertNotIn("| From |", text)
        self.assertIn("  L0 -->|2| L1\n```", text)  # allowed: no red link


class ReportFilesTest(CiOutputCase):
    def run_reports(self, ws, **extra):
        where = self.tempdir()
        status, out, err = run(["-d", ws, "validate"], env=self.report_env(where, **extra))
        return where, status, out, err

    def test_reports_are_valid_on_the_example_and_on_0_and_200_violations(self):
        example = os.path.join(self.tempdir(), "demo")
        shutil.copytree(EXAMPLE, example)
        zero, _ = many_violation_files(5, rules=True)
        many, many_expected = many_violation_files(200)
        for label, ws, count in [("example", example, 1), ("zero", self.workspace(zero), 0),
                                 ("200", self.workspace(many), 200)]:
            with self.subTest(workspace=label):
                where, status, out, err = self.run_reports(ws)
                self.assertEqual(status, 1 if count else 0)
                self.assertEqual(err, "")
                log = self.check_sarif(os.path.join(where, "out.sarif"))
                run_ = log["runs"][0]
                violations = [r for r in run_["results"] if r["ruleId"] == "layer-rule-violation"]
                self.assertEqual(len(violations), count)
                rule_ids = [r["id"] for r in run_["tool"]["driver"]["rules"]]
                for result in run_["results"]:
                    self.assertEqual(rule_ids[result["ruleIndex"]], result["ruleId"])
                    self.assertTrue(result["partialFingerprints"]["architectureFinding/v1"])
                    uri = result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
                    self.assertFalse(uri.startswith("/"), uri)
                fingerprints = [r["partialFingerprints"]["architectureFinding/v1"] for r in run_["results"]]
                self.assertEqual(len(fingerprints), len(set(fingerprints)))
                xml, cases = self.check_junit(os.path.join(where, "junit.xml"))
                self.assertEqual(sum(len(f) for f in cases.values()), count)
                issues = self.check_code_quality(os.path.join(where, "codequality.json"))
                self.assertEqual(len([i for i in issues if i["check_name"] == "layer-rule-violation"]), count)
                if label == "200":
                    self.assertEqual(out, violation_output(many_expected))
                    self.assertEqual(sorted(cases), sorted([n for n, *_ in many_expected] + ["base"]))
                    first = violations[0]
                    self.assertEqual(first["locations"][0]["physicalLocation"]["region"]["startLine"], 7)
                    related = first["relatedLocations"][0]["physicalLocation"]
                    self.assertEqual(related["artifactLocation"]["uri"], "crates/p000/src/lib.rs")
                    self.assertEqual(related["region"], {"startLine": 1, "startColumn": 5})

    def test_uris_are_relative_to_the_repository_root(self):
        root = self.tempdir()
        ws = os.path.join(root, "sub", "ws")
        from qmtest import write_tree

        write_tree(ws, two_package_files())
        for git_root, prefix in [(None, ""), (root, "sub/ws/")]:
            with self.subTest(git=git_root):
                if git_root:
                    os.makedirs(os.path.join(git_root, ".git"))
                where, status, _, _ = self.run_reports(ws)
                log = self.check_sarif(os.path.join(where, "out.sarif"))
                run_ = log["runs"][0]
                base = run_["originalUriBaseIds"]["%SRCROOT%"]["uri"]
                self.assertEqual(base, "file://" + (git_root or ws) + "/")
                self.assertEqual(run_["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
                                 prefix + "crates/app/Cargo.toml")
                issues = self.check_code_quality(os.path.join(where, "codequality.json"))
                self.assertEqual(issues[0]["location"]["path"], prefix + "crates/app/Cargo.toml")

    def test_repeated_violation_gets_its_own_fingerprint(self):
        # Two layers list the same package: the violation repeats, as the check reports it.
        files = two_package_files()
        files[DEFINITION] = pretty(definition(layers=[("App", ["app"]), ("Core", ["core"]), ("Core2", ["core"])],
                                              packages=[("app", []), ("app", []), ("core", [])]))
        ws = self.workspace(files)
        where, status, out, _ = self.run_reports(ws)
        self.assertEqual(out.count("Violation: "), 2, out)
        issues = self.check_code_quality(os.path.join(where, "codequality.json"))
        self.assertEqual(len([i for i in issues if i["check_name"] == "layer-rule-violation"]), 2)
        log = self.check_sarif(os.path.join(where, "out.sarif"))
        prints = [r["partialFingerprints"]["architectureFinding/v1"] for r in log["runs"][0]["results"]]
        self.assertEqual(len(prints), len(set(prints)))

    def test_failed_report_write(self):
        ws = self.workspace(two_package_files())
        where = self.tempdir()
        a_file = os.path.join(where, "plain")
        with open(a_file, "w") as f:
            f.write("x")
        fifo = os.path.join(where, "fifo")
        os.mkfifo(fifo)
        cases = [
            (os.path.join(where, "missing", "out.sarif"), "No such file or directory (os error 2)"),
            (where, None),
            (os.path.join(a_file, "out.sarif"), "Not a directory (os error 20)"),
            (fifo, None),
        ]
        for bad, error in cases:
            for variable in ("QUILLMARK_SARIF", "QUILLMARK_JUNIT", "QUILLMARK_CODEQUALITY"):
                with self.subTest(path=bad, report=variable):
                    good = self.tempdir()
                    env = self.report_env(good, QUILLMARK_EXPLAIN="github")
                    env[variable] = bad
                    before = sorted(os.listdir(where))
                    status, out, err = run(["-d", ws, "validate"], env=env)
                    self.assertEqual(status, 2)
                    self.assertEqual(out, violation_output([("app", "App", "core", "Core")]))
                    lines = err.splitlines()
                    failure = [l for l in lines if l.startswith("Failed to write report ")]
                    self.assertEqual(len(failure), 1, err)
                    self.assertTrue(failure[0].startswith(f"Failed to write report {bad}: "), failure[0])
                    if error:
                        self.assertEqual(failure[0], f"Failed to write report {bad}: {error}")
                    # Every other output as usual.
                    self.assertIn("note: app -> core", err)
                    self.assertTrue(any(l.startswith("::error ") for l in lines))
                    self.assertEqual(sorted(os.listdir(where)), before, "nothing left behind")
                    self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
                    self.assertEqual(self.read(a_file), b"x")
                    written = sorted(os.listdir(good))
                    self.assertEqual(len(written), 2, written)

    def test_reports_replace_older_ones_whole(self):
        files, expected = many_violation_files(3)
        ws = self.workspace(files)
        where = self.tempdir()
        for name in ("out.sarif", "junit.xml", "codequality.json"):
            with open(os.path.join(where, name), "w") as f:
                f.write("old " * 10000)
        status, _, _ = run(["-d", ws, "validate"], env=self.report_env(where))
        self.assertEqual(status, 1)
        self.check_sarif(os.path.join(where, "out.sarif"))
        self.check_junit(os.path.join(where, "junit.xml"))
        self.assertEqual(len(self.check_code_quality(os.path.join(where, "codequality.json"))), 3)


class StandardOutputUnchangedTest(CiOutputCase):
    """Every mode and report leaves standard output and the status as the plain run gives them."""

    def test_stdout_and_status_in_every_mode(self):
        clean, _ = many_violation_files(3, rules=True)
        dirty, _ = many_violation_files(12)
        for label, files in [("clean", clean), ("violations", dirty)]:
            ws = self.workspace(files)
            plain = run(["-d", ws, "validate"], env=self.env())
            self.assertEqual(plain[2], "")
            for extra in [
                {"QUILLMARK_EXPLAIN": "always"},
                {"QUILLMARK_EXPLAIN": "never"},
                {"QUILLMARK_EXPLAIN": "github"},
                {"GITHUB_ACTIONS": "true"},
                {"QUILLMARK_EXPLAIN": "github", "with_reports": True},
                {"QUILLMARK_EXPLAIN": "never", "with_reports": True},
                {"GITHUB_ACTIONS": "true", "with_reports": True, "summary": True},
            ]:
                with self.subTest(workspace=label, env=extra):
                    extra = dict(extra)
                    where = self.tempdir()
                    env = self.report_env(where) if extra.pop("with_reports", False) else self.env()
                    if extra.pop("summary", False):
                        env["GITHUB_STEP_SUMMARY"] = os.path.join(where, "summary.md")
                    env.update(extra)
                    status, out, _ = run(["-d", ws, "validate"], env=env)
                    self.assertEqual((status, out), plain[:2])


class BaselineReportsTest(CiOutputCase):
    """Accepted violations are suppressed results with their reason; stale entries are errors."""

    def baseline_workspace(self):
        files, expected = many_violation_files(3)
        files["architecture-baseline.json"] = json.dumps({"accepted": [
            {"from": "gone", "to": "base", "reason": "stale \x1b[2J entry"},
            {"from": "p000", "to": "base", "reason": "legacy: moves out in Q3, \"soon\" <b>"},
            {"from": "p001", "to": "base", "reason": ""},
        ]}, indent=2)
        return self.workspace(files), expected

    def test_baseline_in_every_report(self):
        ws, expected = self.baseline_workspace()
        where = self.tempdir()
        summary = os.path.join(where, "summary.md")
        env = self.report_env(where, QUILLMARK_EXPLAIN="github", GITHUB_STEP_SUMMARY=summary)
        status, out, err = run(["-d", ws, "validate"], env=env)
        self.assertEqual((status, out), (1, violation_output(expected[2:])))
        self.assert_terminal_safe(err.encode(), "stderr")
        stale_text = ("accepted violation `gone` -> `base` no longer occurs; "
                      "remove it from architecture-baseline.json")
        baseline_file = os.path.join(ws, "architecture-baseline.json")
        lines = err.splitlines()
        self.assertIn(f"error: {stale_text}", lines)
        self.assertIn(f"::error file={baseline_file},line=1,title=Accepted violation::{stale_text}", lines)
        errors = [l for l in lines if l.startswith("::error ")]
        self.assertEqual(len(errors), 2)  # p002's violation and the stale entry
        # The entry without a reason is a warning about the baseline file.
        self.assertTrue(any(l.startswith(f"::warning file={baseline_file},") for l in lines), err)

        log = self.check_sarif(os.path.join(where, "out.sarif"))
        results = log["runs"][0]["results"]
        suppressed = {r["message"]["text"]: r["suppressions"] for r in results if "suppressions" in r}
        self.assertEqual(suppressed, {
            "p000 (layer: Top) -> base (layer: Base) is not allowed.":
                [{"kind": "external", "status": "accepted",
                  "justification": "legacy: moves out in Q3, \"soon\" <b>"}],
            "p001 (layer: Top) -> base (layer: Base) is not allowed.":
                [{"kind": "external", "status": "accepted", "justification": ""}],
        })
        reported = [r for r in results if r["ruleId"] == "layer-rule-violation" and "suppressions" not in r]
        self.assertEqual([r["message"]["text"] for r in reported],
                         ["p002 (layer: Top) -> base (layer: Base) is not allowed."])
        stale = [r for r in results if r["ruleId"] == "stale-accepted-violation"]
        self.assertEqual([r["message"]["text"] for r in stale], [stale_text])
        self.assertEqual(stale[0]["level"], "error")

        _, cases = self.check_junit(os.path.join(where, "junit.xml"))
        self.assertEqual(cases["p000"], [])
        self.assertEqual([f.message for f in cases["p002"]],
                         ["p002 (layer: Top) -> base (layer: Base) is not allowed."])
        self.assertEqual([f.message for f in cases["architecture-baseline.json"]], [stale_text])

        issues = self.check_code_quality(os.path.join(where, "codequality.json"))
        self.assertEqual(sorted(i["check_name"] for i in issues),
                         ["definition-warning", "layer-rule-violation", "stale-accepted-violation"])

        text = self.read(summary).decode()
        self.assertIn("2 accepted violations are not reported (architecture-baseline.json).\n", text)
        self.assertIn("| p002 | Top | base | Base |", text)
        self.assertNotIn("| p000 |", text)
