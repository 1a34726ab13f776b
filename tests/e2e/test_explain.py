"""What `validate` explains on standard error (warnings, then evidence per violation), when it
does so (QUILLMARK_EXPLAIN), and the same explanations from the server; standard output, exit
status and the definition file stay exactly as without them."""

import json
import os
import pty
import re
import select
import shutil
import subprocess
import unittest

import qmserver
from qmtest import (
    BIN,
    DEFINITION,
    RUN_TIMEOUT_SECONDS,
    WorkspaceTestCase,
    base_env,
    definition,
    package,
    pretty,
    under,
    violation_output,
    workspace_manifest,
)

UNUSED = "  = no use of `{}` found: the dependency looks unused\n"

# One depending package whose manifest declares its dependencies in every way a manifest
# can, and whose sources use them in every way code can (and seem to use `fieldy`, but
# do not). Uses in a nested package and in target/ do not count.
APP_MANIFEST = """[package]
name = "app"
version = "0.1.0"
edition = "2021"

[dependencies]
domain = { path = "../domain" }
storage = { package = "storage", path = "../storage" }
dotted.path = "../dotted"
legacy = { path = "../legacy" }
"spare" = { path = "../spare" }
fieldy = { path = "../fieldy" }
lib-named = { path = "../lib-named" }

[dependencies.tables]
path = "../tables"

[dev-dependencies]
spare = { path = "../spare" }
"""

APP_LIB = """use {domain::Entity, tables::{Row, column::{A, B}}};
use std::{fmt, io};
mod inner;

pub fn run() {
    use storage::Repo;
    let a = ::dotted::make();
    let b = dotted::make() + domain::ONE + domain::TWO;
    let s = "fieldy::not_a_use";
    let w = config.fieldy + x.fieldy::<u8>() + std::fieldy::x();
    let fieldy = 3; // fieldy::in_a_comment
    named::go(domain::A, domain::B, domain::C);
}
"""

APP_INNER = """extern crate legacy;
pub fn f() -> u32 {
    domain::count()
}
"""

EVIDENCE_MEMBERS = ["domain", "storage", "dotted", "legacy", "spare", "fieldy", "lib-named", "tables"]


def evidence_workspace_files():
    files = {"Cargo.toml": workspace_manifest(members=["crates/*"])}
    files.update(
        under(
            "crates/app",
            {
                "Cargo.toml": APP_MANIFEST,
                "src/lib.rs": APP_LIB,
                "src/inner.rs": APP_INNER,
                "examples/nested/Cargo.toml": '[package]\nname = "nested"\n',
                "examples/nested/src/main.rs": "use spare::X;\nfn main() { fieldy::f(); }\n",
                "target/debug/build/gen.rs": "use spare::Y;\n",
            },
        )
    )
    for name in EVIDENCE_MEMBERS:
        files.update(under(f"crates/{name}", package(name)))
    # Known in code by its library name, unless a dependency renames it.
    files["crates/storage/Cargo.toml"] += '\n[lib]\nname = "storage_lib"\n'
    files["crates/lib-named/Cargo.toml"] += '\n[lib]\nname = "named"\n'
    files[DEFINITION] = pretty(
        definition(
            layers=[("App", ["app"]), ("Rest", EVIDENCE_MEMBERS)],
            packages=[("app", [])] + [(n, []) for n in EVIDENCE_MEMBERS],
        )
    )
    return files


EVIDENCE_VIOLATIONS = [("app", "App", name, "Rest") for name in sorted(EVIDENCE_MEMBERS)]

LIB = "crates/app/src/lib.rs"
INNER = "crates/app/src/inner.rs"
MANIFEST = "crates/app/Cargo.toml"
LIB_LINES = APP_LIB.splitlines()

EVIDENCE_STDERR = (
    "note: app -> domain\n"
    f'  --> {MANIFEST}:7:1  domain = {{ path = "../domain" }}\n'
    f"  --> {INNER}:3:5  domain::count()\n"
    f"  --> {LIB}:1:6  {LIB_LINES[0]}\n"
    f"  --> {LIB}:8:30  {LIB_LINES[7].strip()}\n"
    f"  --> {LIB}:8:44  {LIB_LINES[7].strip()}\n"
    f"  --> {LIB}:12:15  {LIB_LINES[11].strip()}\n"
    "  ... and 2 more uses\n"
    "note: app -> dotted\n"
    f'  --> {MANIFEST}:9:1  dotted.path = "../dotted"\n'
    f"  --> {LIB}:7:15  let a = ::dotted::make();\n"
    f"  --> {LIB}:8:13  {LIB_LINES[7].strip()}\n"
    "note: app -> fieldy\n"
    f'  --> {MANIFEST}:12:1  fieldy = {{ path = "../fieldy" }}\n'
    + UNUSED.format("fieldy")
    + "note: app -> legacy\n"
    f'  --> {MANIFEST}:10:1  legacy = {{ path = "../legacy" }}\n'
    f"  --> {INNER}:1:14  extern crate legacy;\n"
    "note: app -> lib-named\n"
    f'  --> {MANIFEST}:13:1  lib-named = {{ path = "../lib-named" }}\n'
    f"  --> {LIB}:12:5  {LIB_LINES[11].strip()}\n"
    "note: app -> spare\n"
    f'  --> {MANIFEST}:11:1  "spare" = {{ path = "../spare" }}\n'
    + UNUSED.format("spare")
    + "note: app -> storage\n"
    f'  --> {MANIFEST}:8:1  storage = {{ package = "storage", path = "../storage" }}\n'
    f"  --> {LIB}:6:9  use storage::Repo;\n"
    "note: app -> tables\n"
    f"  --> {MANIFEST}:15:15  [dependencies.tables]\n"
    f"  --> {LIB}:1:22  {LIB_LINES[0]}\n"
)


def explain_env(mode):
    env = base_env(DEV_MODE="1")
    if mode is not None:
        env["QUILLMARK_EXPLAIN"] = mode
    return env


def traced_env(mode):
    """explain_env for a run under strace: the leak checker of a sanitized build
    cannot work under ptrace and would end the run."""
    env = explain_env(mode)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return env


def run_with_terminal_stderr(args, env):
    """Runs the binary with standard error on a pseudo-terminal; returns (status, stdout, stderr)."""
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen(
            [BIN, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave
        )
        os.close(slave)
        slave = None
        chunks = []
        while True:
            ready, _, _ = select.select([master], [], [], RUN_TIMEOUT_SECONDS)
            if not ready:
                proc.kill()
                raise AssertionError("no output on the terminal in time")
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: every writer has closed the terminal
                break
            if not chunk:
                break
            chunks.append(chunk)
        stdout = proc.stdout.read()
        proc.stdout.close()
        status = proc.wait(timeout=RUN_TIMEOUT_SECONDS)
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)
    # The terminal turns each line break into CR LF.
    stderr = b"".join(chunks).decode("utf-8").replace("\r\n", "\n")
    return status, stdout.decode("utf-8"), stderr


class ExplainModeTest(WorkspaceTestCase):
    """When the lines are written; what they are does not matter here."""

    def setUp(self):
        super().setUp()
        files = {"Cargo.toml": workspace_manifest(members=["a", "b"])}
        files.update(under("a", package("a", ["b"])))
        files.update(under("b", package("b")))
        files[DEFINITION] = pretty(
            definition(layers=[("A", ["a"]), ("B", ["b"])], packages=[("a", []), ("b", []), ("ghost", [])])
        )
        self.ws = self.workspace(files)
        self.expected_stdout = violation_output([("a", "A", "b", "B")])
        self.explanation = (
            "warning: `ghost` is in `packages` but in no layer, so its dependencies are not checked\n"
            "warning: `ghost` is not a package of this workspace\n"
            "note: a -> b\n"
            '  --> a/Cargo.toml:7:1  b = { path = "../b" }\n'
            "  = no use of `b` found: the dependency looks unused\n"
        )

    def check(self, mode, terminal, explained, said=""):
        args = ["-d", self.ws, "validate"]
        if terminal:
            status, out, err = run_with_terminal_stderr(args, explain_env(mode))
        else:
            status, out, err = self.validate(self.ws, env=explain_env(mode))
        self.assertEqual((status, out), (1, self.expected_stdout))
        self.assertEqual(err, said + (self.explanation if explained else ""))
        return self.read_definition_bytes(self.ws)

    def test_modes(self):
        stored = None
        for mode, terminal, explained in [
            (None, False, False),
            ("auto", False, False),
            ("never", False, False),
            ("always", False, True),
            (None, True, True),
            ("auto", True, True),
            ("something else", True, True),
            ("never", True, False),
            ("always", True, True),
        ]:
            with self.subTest(mode=mode, terminal=terminal):
                # An unknown value is said once, and read as auto.
                said = (
                    "warning: QUILLMARK_EXPLAIN has the unknown value `something else`; it is read as `auto` "
                    "(the values are `auto`, `always`, `never` and `github`)\n"
                    if mode == "something else"
                    else ""
                )
                file_bytes = self.check(mode, terminal, explained, said)
                # The file is the same whether or not the run explained itself.
                if stored is not None:
                    self.assertEqual(file_bytes, stored)
                stored = file_bytes

    def test_failed_validation_adds_nothing(self):
        with open(os.path.join(self.ws, DEFINITION), "w") as f:
            f.write("{")
        status, out, err = self.validate(self.ws, env=explain_env("always"))
        self.assertEqual((status, out), (2, ""))
        self.assertTrue(err.startswith("Failed to run validation "), err)
        self.assertEqual(err.count("\n"), 1, err)


def warnings_case(members, layers=(), packages=(), rules=(), planned=(), expected=(), root="", extra_files=None):
    return dict(
        members=members,
        layers=layers,
        packages=packages,
        rules=rules,
        planned=planned,
        expected=expected,
        root=root,
        extra_files=extra_files or {},
    )


def not_checked(p, layer):
    return f"warning: `{p}` is in layer `{layer}` but not in `packages`, so its dependencies are not checked"


def no_layer(p):
    return f"warning: `{p}` is in `packages` but in no layer, so its dependencies are not checked"


def unknown(p):
    return f"warning: `{p}` is not a package of this workspace"


def cargo_member(name, path):
    return f"note: `{name}` ({path}) is a member for Cargo but not for this check: add it to `members` to check it"


AB = {"a": [], "b": []}

WARNING_CASES = {
    "no definition yet": warnings_case(AB, expected=["warning: no layers are declared, so no dependency was checked"]),
    "a sound definition": warnings_case(AB, [("L", ["a", "b"])], [("a", []), ("b", [])], [("L", "L")]),
    "layer entries missing from packages": warnings_case(
        AB,
        [("L", ["a", "b"]), ("M", ["a"])],
        [("b", [])],
        expected=[
            not_checked("a", "L"),
            not_checked("a", "M"),
            "warning: `a` is in layers `L` and `M`; it is judged as part of `M`",
        ],
    ),
    "planned packages need not be in packages until they exist": warnings_case(
        AB,
        [("L", ["a", "b", "later"])],
        [("b", [])],
        planned=[("later", []), ("a", [])],
        expected=[not_checked("a", "L")],
    ),
    "packages in no layer": warnings_case(
        AB, [("L", ["a"])], [("a", []), ("b", []), ("b", [])], expected=[no_layer("b")]
    ),
    "no layers at all says it once": warnings_case(
        AB, [], [("a", []), ("b", [])], expected=["warning: no layers are declared, so no dependency was checked"]
    ),
    "a package in several layers": warnings_case(
        {"a": [], "b": [], "c": []},
        [("A", ["a", "b"]), ("B", ["a", "b"]), ("C", ["b", "c"]), ("C2", ["c"]), ("C2", ["c"])],
        [("a", []), ("b", []), ("c", [])],
        expected=[
            "warning: `a` is in layers `A` and `B`; it is judged as part of `B`",
            "warning: `b` is in layers `A`, `B` and `C`; it is judged as part of `C`",
            "warning: `c` is in layers `C`, `C2` and `C2`; it is judged as part of `C2`",
            "warning: the layer name `C2` is used 2 times",
        ],
    ),
    "names that no member has": warnings_case(
        AB,
        [("L", ["a", "b", "typo", "soon"])],
        [("a", []), ("b", []), ("typo", []), ("other", [])],
        planned=[("soon", [])],
        expected=[no_layer("other"), unknown("typo"), unknown("other")],
    ),
    "rules on missing layers": warnings_case(
        AB,
        [("L", ["a", "b"])],
        [("a", []), ("b", [])],
        [("L", "Ghost"), ("Gone", "L"), ("X", "X"), ("L", "Ghost")],
        expected=[
            "warning: the rule `L` -> `Ghost` names no layer `Ghost`",
            "warning: the rule `Gone` -> `L` names no layer `Gone`",
            "warning: the rule `X` -> `X` names no layer `X`",
        ],
    ),
    "a layer name used three times": warnings_case(
        AB,
        [("L", ["a"]), ("L", []), ("M", ["b"]), ("L", [])],
        [("a", []), ("b", [])],
        [("L", "M")],
        expected=["warning: the layer name `L` is used 3 times"],
    ),
    "the root package is not a member": warnings_case(
        AB,
        [("L", ["a", "b"])],
        [("a", []), ("b", [])],
        [("L", "L")],
        root='\n[package]\nname = "top"\nversion = "0.1.0"\n',
        extra_files={"src/main.rs": "fn main() {}\n"},
        expected=[cargo_member("top", ".")],
    ),
    "a root manifest with a package but no src directory": warnings_case(
        AB, [("L", ["a", "b"])], [("a", []), ("b", [])], [("L", "L")], root='\n[package]\nname = "top"\n'
    ),
    "path dependencies inside the workspace that are not members": warnings_case(
        {"a": ["b"], "b": []},
        [("L", ["a", "b"])],
        [("a", []), ("b", [])],
        [("L", "L")],
        extra_files={
            # Found through a member's dev-dependency, then through that package's own dependency.
            "a/Cargo.toml": '[package]\nname = "a"\n[dependencies]\nb = { path = "../b" }\n'
            '[dev-dependencies]\nhelper = { path = "../tools/helper" }\n'
            '[target.\'cfg(unix)\'.dependencies]\nunixy = { path = "../unixy" }\n',
            "tools/helper/Cargo.toml": '[package]\nname = "helper"\n[dependencies]\ndeep = { path = "../deep" }\n',
            "tools/helper/src/lib.rs": "",
            "tools/deep/Cargo.toml": '[package]\nname = "deep"\n',
            "tools/deep/src/lib.rs": "",
            "unixy/Cargo.toml": '[package]\nname = "unixy"\n',
            "unixy/src/lib.rs": "",
        },
        expected=[
            cargo_member("helper", "tools/helper"),
            cargo_member("unixy", "unixy"),
            cargo_member("deep", "tools/deep"),
        ],
    ),
    "path dependencies outside the workspace or excluded": warnings_case(
        {"a": [], "b": []},
        [("L", ["a", "b"])],
        [("a", []), ("b", [])],
        [("L", "L")],
        extra_files={
            "a/Cargo.toml": '[package]\nname = "a"\n[dependencies]\nout = { path = "../../outside" }\n'
            'old = { path = "../old/inner" }\nb = { path = "../b" }\n',
            "old/inner/Cargo.toml": '[package]\nname = "inner"\n',
            "old/inner/src/lib.rs": "",
        },
        root='exclude = ["old"]\n',
    ),
}


class WarningsTest(WorkspaceTestCase):
    def test_each_kind(self):
        for name, case in WARNING_CASES.items():
            with self.subTest(name):
                members = list(case["members"])
                files = {"Cargo.toml": workspace_manifest(members=members) + case["root"]}
                for member, deps in case["members"].items():
                    files.update(under(member, package(member, deps)))
                files.update(case["extra_files"])
                if case["layers"] or case["packages"] or case["rules"] or case["planned"]:
                    files[DEFINITION] = pretty(
                        definition(case["layers"], case["packages"], case["rules"], case["planned"])
                    )
                ws = self.workspace(files)
                status_never, out_never, err_never = self.validate(ws, env=explain_env("never"))
                self.assertEqual(err_never, "")
                status, out, err = self.validate(ws, env=explain_env("always"))
                self.assertEqual((status, out), (status_never, out_never))
                # Violations add notes after the warnings; these cases have none.
                self.assertEqual(out, violation_output([]))
                self.assertEqual(err, "".join(line + "\n" for line in case["expected"]))


class EvidenceTest(WorkspaceTestCase):
    def test_every_kind_of_declaration_and_use(self):
        ws = self.workspace(evidence_workspace_files())
        status, out, err = self.validate(ws, env=explain_env("always"))
        self.assertEqual((status, out), (1, violation_output(EVIDENCE_VIOLATIONS)))
        self.assertEqual(err, EVIDENCE_STDERR)
        status_never, out_never, err_never = self.validate(ws, env=explain_env("never"))
        self.assertEqual((status_never, out_never, err_never), (status, out, ""))

    def test_sources_that_cannot_be_read_never_stop_the_check(self):
        files = {"Cargo.toml": workspace_manifest(members=["a", "b"])}
        files.update(under("a", package("a", ["b"])))
        files.update(under("b", package("b")))
        files.update(
            {
                "a/src/lib.rs": "mod good;\n",
                "a/src/good.rs": "use b::Thing;\n",
                "a/src/broken.rs": 'use b::Broken;\nconst S: &str = "unterminated;\n',
                "a/src/bad_utf8.rs": b"use b::X; // \xff\n",
                DEFINITION: pretty(definition(layers=[("A", ["a"]), ("B", ["b"])], packages=[("a", []), ("b", [])])),
            }
        )
        ws = self.workspace(files)
        os.mkfifo(os.path.join(ws, "a/src/pipe.rs"))
        os.symlink("/dev/zero", os.path.join(ws, "a/src/zero.rs"))
        os.symlink("missing.rs", os.path.join(ws, "a/src/dangling.rs"))
        os.mkdir(os.path.join(ws, "a/src/dir.rs"))
        status, out, err = self.validate(ws, env=explain_env("always"))
        self.assertEqual((status, out), (1, violation_output([("a", "A", "b", "B")])))
        self.assertEqual(
            err,
            "note: a -> b\n"
            '  --> a/Cargo.toml:7:1  b = { path = "../b" }\n'
            "  --> a/src/good.rs:1:5  use b::Thing;\n",
        )

    def test_a_violation_without_a_member_has_no_manifest_line(self):
        files = {"Cargo.toml": workspace_manifest(members=["b"])}
        files.update(under("b", package("b")))
        # `ghost` is no member: its hand-written dependency list is judged as it stands.
        files[DEFINITION] = pretty(
            definition(layers=[("A", ["ghost"]), ("B", ["b"])], packages=[("ghost", ["b"]), ("b", [])])
        )
        ws = self.workspace(files)
        status, out, err = self.validate(ws, env=explain_env("always"))
        self.assertEqual((status, out), (1, violation_output([("ghost", "A", "b", "B")])))
        self.assertEqual(err, unknown("ghost") + "\nnote: ghost -> b\n" + UNUSED.format("b"))


class ReadsTest(WorkspaceTestCase):
    """Explanations are built from what the check itself read: they open no manifest again."""

    def manifest_opens(self, ws, mode):
        self.assertIsNotNone(shutil.which("strace"), "strace is needed (scripts/install-deps)")
        trace = os.path.join(self.tempdir(), "trace")
        proc = subprocess.run(
            ["strace", "-f", "-qq", "-e", "trace=openat", "-o", trace, BIN, "-d", ws, "validate"],
            env=traced_env(mode),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=RUN_TIMEOUT_SECONDS,
        )
        opens = {}
        with open(trace, encoding="utf-8", errors="replace") as f:
            for line in f:
                match = re.search(r'openat\(AT_FDCWD, "([^"]*/Cargo\.toml)", [^)]*\) = \d+', line)
                if match:
                    path = os.path.relpath(match.group(1), ws)
                    opens[path] = opens.get(path, 0) + 1
        return proc.returncode, proc.stderr.decode("utf-8"), opens

    def test_each_manifest_is_opened_once_with_or_without_explanations(self):
        members = ["app", "domain", "store", "web", "util"]
        files = {"Cargo.toml": workspace_manifest(members=members)}
        files.update(under("app", package("app", ["domain", "store", "util"])))
        files.update(under("domain", package("domain", ["util"])))
        files.update(under("store", package("store", ["domain"])))
        files.update(under("web", package("web", ["app"])))
        files.update(under("util", package("util")))
        files["app/src/lib.rs"] = "use store::Db;\nfn f() { util::g(); }\n"
        files[DEFINITION] = pretty(
            definition(
                layers=[("Top", ["app", "web"]), ("Core", ["domain", "store"]), ("Base", ["util"])],
                packages=[(m, []) for m in members] + [("ghost", [])],
                rules=[("Top", "Core"), ("Core", "Base")],
            )
        )
        ws = self.workspace(files)
        status_off, err_off, opens_off = self.manifest_opens(ws, "never")
        status_on, err_on, opens_on = self.manifest_opens(ws, "always")
        self.assertEqual((status_off, err_off), (1, ""))
        self.assertEqual(status_on, 1)
        # The explanations were written, so the count below is about a run that explained.
        self.assertIn("note: app -> util\n", err_on)
        self.assertIn("  --> app/src/lib.rs:2:10  fn f() { util::g(); }\n", err_on)
        expected = {"Cargo.toml": 1, **{f"{m}/Cargo.toml": 1 for m in members}}
        self.assertEqual(opens_off, expected)
        self.assertEqual(opens_on, expected)


class ExplainServerTest(WorkspaceTestCase):
    """/api/warnings, /api/evidence and /api/schema read, and write nothing."""

    def test_evidence_and_warnings_of_the_stored_violations(self):
        ws = self.workspace(evidence_workspace_files())
        status, _, _ = self.validate(ws, env=explain_env("never"))
        self.assertEqual(status, 1)
        with open(os.path.join(ws, DEFINITION), "rb") as f:
            stored = f.read()
        mtime = os.stat(os.path.join(ws, DEFINITION)).st_mtime_ns
        qmserver.start_server(self, ws)

        status, content_type, body = qmserver.request("GET", "/api/evidence")
        self.assertEqual((status, content_type), (200, "application/json"))
        evidence = json.loads(body)
        self.assertEqual(
            [(e["from_package"], e["from_layer"], e["to_package"], e["to_layer"]) for e in evidence],
            EVIDENCE_VIOLATIONS,
        )
        domain = evidence[0]
        self.assertEqual(
            list(domain),
            [
                "from_package",
                "from_layer",
                "to_package",
                "to_layer",
                "manifest",
                "uses",
                "uses_total",
                "macros_may_use",
                "passed_over",
                "search_stopped",
            ],
        )
        self.assertEqual((domain["macros_may_use"], domain["passed_over"], domain["search_stopped"]), (False, [], False))
        self.assertEqual(
            domain["manifest"], {"path": MANIFEST, "line": 7, "column": 1, "text": 'domain = { path = "../domain" }'}
        )
        self.assertEqual(
            [(u["path"], u["line"], u["column"]) for u in domain["uses"]],
            [(INNER, 3, 5), (LIB, 1, 6), (LIB, 8, 30), (LIB, 8, 44), (LIB, 12, 15), (LIB, 12, 26), (LIB, 12, 37)],
        )
        self.assertEqual(list(domain["uses"][0]), ["path", "line", "column", "text"])
        self.assertEqual(domain["uses"][0]["text"], "domain::count()")
        self.assertEqual(domain["uses_total"], 7)
        spare = evidence[5]
        self.assertEqual((spare["to_package"], spare["uses"], spare["uses_total"]), ("spare", [], 0))
        # Compact JSON, as every answer of the API.
        self.assertEqual(body, json.dumps(evidence, separators=(",", ":"), ensure_ascii=False))

        status, content_type, body = qmserver.request("GET", "/api/warnings")
        self.assertEqual((status, content_type, body), (200, "application/json", "[]"))

        with open(os.path.join(ws, DEFINITION), "rb") as f:
            self.assertEqual(f.read(), stored)
        self.assertEqual(os.stat(os.path.join(ws, DEFINITION)).st_mtime_ns, mtime)

    def test_at_most_fifty_uses_are_listed(self):
        files = {"Cargo.toml": workspace_manifest(members=["a", "b"])}
        files.update(under("a", package("a", ["b"])))
        files.update(under("b", package("b")))
        files["a/src/lib.rs"] = "pub fn f() {\n" + "    b::g();\n" * 60 + "}\n"
        files[DEFINITION] = pretty(
            definition(
                layers=[("A", ["a"]), ("B", ["b"])],
                packages=[("a", ["b"]), ("b", [])],
                violations=[("a", "A", "b", "B")],
            )
        )
        ws = self.workspace(files)
        qmserver.start_server(self, ws)
        status, _, body = qmserver.request("GET", "/api/evidence")
        self.assertEqual(status, 200)
        [item] = json.loads(body)
        self.assertEqual((len(item["uses"]), item["uses_total"]), (50, 60))
        self.assertEqual(item["uses"][-1]["line"], 51)

    def test_a_workspace_without_a_definition_stays_without(self):
        files = {"Cargo.toml": workspace_manifest(members=["a"])}
        files.update(under("a", package("a")))
        ws = self.workspace(files)
        qmserver.start_server(self, ws)
        self.assertEqual(qmserver.request("GET", "/api/evidence"), (200, "application/json", "[]"))
        self.assertEqual(
            qmserver.request("GET", "/api/warnings"),
            (200, "application/json", '["warning: no layers are declared, so no dependency was checked"]'),
        )
        self.assertFalse(os.path.exists(os.path.join(ws, DEFINITION)))

    def test_an_unreadable_definition(self):
        files = {"Cargo.toml": workspace_manifest(members=["a"]), DEFINITION: "{}"}
        files.update(under("a", package("a")))
        ws = self.workspace(files)
        qmserver.start_server(self, ws)
        for path in ("/api/evidence", "/api/warnings"):
            with self.subTest(path):
                self.assertEqual(
                    qmserver.request("GET", path),
                    (500, "text/plain; charset=utf-8", "missing field `layers` at line 1 column 2"),
                )

    def test_schema(self):
        files = {"Cargo.toml": workspace_manifest(members=[])}
        ws = self.workspace(files)
        qmserver.start_server(self, ws)
        status, content_type, body = qmserver.request("GET", "/api/schema")
        self.assertEqual((status, content_type), (200, "application/schema+json"))
        repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        with open(os.path.join(repo, "schema", "architecture-def.schema.json"), encoding="utf-8") as f:
            self.assertEqual(body, f.read())


if __name__ == "__main__":
    unittest.main()
