"""Explanations on hostile or unusual checkouts: files that never end or are huge, many crate
names in one file, Cargo members that the check skips or that come from the workspace's own
dependency table, a standard error nobody reads, the spellings of QUILLMARK_EXPLAIN, a `src`
that is a link, inherited renames and uses hidden behind macros. Standard output and the exit
status stay exactly as without explanations."""

import json
import os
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

PAGEMAP = "/proc/self/pagemap"
MIB = 1024 * 1024


def explain_env(mode="always"):
    return base_env(DEV_MODE="1", QUILLMARK_EXPLAIN=mode)


def a_depends_on(targets, a_extra="", root_extra=""):
    """Members `a` (layer A) and each of `targets` (layer B); `a` declares every target."""
    files = {"Cargo.toml": workspace_manifest(members=["a", *targets], extra=root_extra)}
    files.update(under("a", package("a", targets, a_extra)))
    for name in targets:
        files.update(under(name, package(name)))
    files[DEFINITION] = pretty(
        definition(layers=[("A", ["a"]), ("B", list(targets))], packages=[(n, []) for n in ["a", *targets]])
    )
    return files


def block(target, line, uses=(), tail=None):
    """The evidence block of a -> target, with `a`'s manifest line `line`."""
    text = f"note: a -> {target}\n" f'  --> a/Cargo.toml:{line}:1  {target} = {{ path = "../{target}" }}\n'
    text += "".join(f"  --> {use}\n" for use in uses)
    return text + (tail if tail is not None else "")


def unused(name):
    return f"  = no use of `{name}` found: the dependency looks unused\n"


def macros_may_use(name):
    return (
        f"  = no direct use of `{name}` found, but the package invokes macros from other crates "
        "(derives, attributes, `name!` calls) whose code may use it\n"
    )


# The address sanitizer reserves terabytes of address space for its own books, so a
# sanitized binary cannot start under an address-space cap. There the endless files
# are still read and checked, uncapped; the plain build runs them capped.
SANITIZED = "libasan" in subprocess.run(["ldd", BIN], capture_output=True, text=True).stdout


def run_capped(args, env, memory_bytes):
    """Runs the binary under an address-space cap; returns (status, stdout, stderr)."""
    cap = [] if SANITIZED else ["prlimit", f"--as={memory_bytes}"]
    proc = subprocess.run(
        [*cap, BIN, *args],
        env=env,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=RUN_TIMEOUT_SECONDS,
    )
    return proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8")


class EndlessAndHugeFilesTest(WorkspaceTestCase):
    def test_files_that_never_end_are_passed_over_and_said_once(self):
        files = a_depends_on(["b"])
        files["a/src/lib.rs"] = "mod good;\n"
        files["a/src/good.rs"] = "use b::Thing;\n"
        # Found by Cargo through a path dependency; its manifest is a file that says it is empty.
        files["a/Cargo.toml"] += '[dev-dependencies]\nhelper = { path = "../tools/helper" }\n'
        files["tools/helper/src/lib.rs"] = ""
        ws = self.workspace(files)
        os.symlink(PAGEMAP, os.path.join(ws, "a/src/endless.rs"))
        os.symlink(PAGEMAP, os.path.join(ws, "tools/helper/Cargo.toml"))

        # Far below what reading either link whole would take.
        status, out, err = run_capped(["-d", ws, "validate"], explain_env(), 768 * MIB)
        self.assertEqual((status, out), (1, violation_output([("a", "A", "b", "B")])))
        self.assertEqual(
            err,
            "note: `tools/helper/Cargo.toml` holds more than 16 MiB, so it was not read\n"
            + block("b", 7, ["a/src/good.rs:1:5  use b::Thing;"])
            + "note: `a/src/endless.rs` holds more than 16 MiB, so it was not searched for uses\n",
        )

        qmserver.start_server(self, ws)
        conn = qmserver.connection()
        try:
            conn.request("GET", "/api/evidence")
            [item] = json.loads(conn.getresponse().read())
            conn.request("GET", "/api/warnings")
            warnings = json.loads(conn.getresponse().read())
        finally:
            conn.close()
        self.assertEqual((item["uses_total"], item["passed_over"]), (1, ["a/src/endless.rs"]))
        self.assertEqual(warnings, ["note: `tools/helper/Cargo.toml` holds more than 16 MiB, so it was not read"])

    def test_a_long_line_is_shown_as_a_window(self):
        files = a_depends_on(["b"])
        count = MIB
        line = "pub fn f() { " + "b::g(); " * count + "}"
        files["a/src/lib.rs"] = line + "\n"
        ws = self.workspace(files)
        status, out, err = self.validate(ws, env=explain_env())
        self.assertEqual((status, out), (1, violation_output([("a", "A", "b", "B")])))
        # Up to 40 characters before the use, 120 in all.
        near_start = line[:120] + "\u2026"
        fifth = "\u2026" + line[5:125] + "\u2026"
        self.assertEqual(
            err,
            block(
                "b",
                7,
                [f"a/src/lib.rs:1:{column}  {near_start}" for column in (14, 22, 30, 38)]
                + [f"a/src/lib.rs:1:46  {fifth}"],
                f"  ... and {count - 5} more uses\n",
            ),
        )

    def test_a_window_at_the_end_of_a_long_line(self):
        files = a_depends_on(["b"])
        line = "x" * 300 + " b::g(); // end"
        files["a/src/lib.rs"] = "fn f() {\n    " + line + "\n}\n"
        ws = self.workspace(files)
        status, out, err = self.validate(ws, env=explain_env())
        self.assertEqual(status, 1)
        self.assertEqual(err, block("b", 7, ["a/src/lib.rs:2:306  \u2026" + line[-120:]]))

    def test_one_file_naming_many_crates(self):
        names = [f"c{i:02d}" for i in range(24)]
        files = a_depends_on(names)
        # Each name three times as a use, and once in a string and a comment, which are no uses.
        body = "".join(f"    {name}::f();\n" for name in names) * 3
        body += "".join(f'    let _ = "{name}::no"; // {name}::no\n' for name in names)
        rounds = 2 * MIB // len(body)
        files["a/src/lib.rs"] = "pub fn f() {\n" + body * rounds + "}\n"
        ws = self.workspace(files)
        status, out, err = self.validate(ws, env=explain_env())
        self.assertEqual((status, out), (1, violation_output([("a", "A", n, "B") for n in names])))
        lines_per_round = body.count("\n")
        expected = ""
        for i, name in enumerate(names):
            first = [2 + i, 26 + i, 50 + i, 2 + lines_per_round + i, 26 + lines_per_round + i]
            uses = [f"a/src/lib.rs:{n}:5  {name}::f();" for n in first]
            expected += block(name, 7 + i, uses, f"  ... and {3 * rounds - 5} more uses\n")
        self.assertEqual(err, expected)


class CargoMembersTest(WorkspaceTestCase):
    def test_path_dependencies_inherited_from_the_workspace(self):
        root_extra = (
            "\n[workspace.dependencies]\n"
            'inline = { path = "tools/inline" }\n'
            'dotted.path = "tools/dotted"\n'
            'versioned = "1"\n'
            "\n[workspace.dependencies.tabled]\n"
            'path = "tools/tabled"\n'
        )
        a_extra = (
            "inline = { workspace = true }\n"
            "versioned.workspace = true\n"
            "[dev-dependencies]\n"
            "dotted.workspace = true\n"
            "[target.'cfg(unix)'.build-dependencies]\n"
            "tabled = { workspace = true }\n"
        )
        files = a_depends_on(["b"], a_extra=a_extra, root_extra=root_extra)
        files[DEFINITION] = pretty(
            definition(layers=[("A", ["a", "b"])], packages=[("a", []), ("b", [])], rules=[("A", "A")])
        )
        for name in ("inline", "dotted", "tabled"):
            files.update(under(f"tools/{name}", package(name)))
        ws = self.workspace(files)
        status, out, err = self.validate(ws, env=explain_env())
        self.assertEqual((status, out), (0, violation_output([])))
        note = "note: `{0}` (tools/{0}) is a member for Cargo but not for this check: add it to `members` to check it\n"
        self.assertEqual(err, note.format("inline") + note.format("dotted") + note.format("tabled"))

    def test_members_the_check_skips_are_no_strangers(self):
        files = {"Cargo.toml": workspace_manifest(members=["a", "benches"]) + '\n[package]\nname = "top"\n'}
        files.update(under("a", package("a")))
        files["src/main.rs"] = "fn main() {}\n"
        files["benches/Cargo.toml"] = '[package]\nname = "benches"\n'
        files[DEFINITION] = pretty(
            definition(
                layers=[("L", ["a", "benches", "top", "ghost"])],
                packages=[("a", []), ("benches", []), ("top", []), ("ghost", [])],
                rules=[("L", "L")],
            )
        )
        ws = self.workspace(files)
        status, out, err = self.validate(ws, env=explain_env())
        self.assertEqual((status, out), (0, violation_output([])))
        self.assertEqual(
            err,
            "warning: `benches` (benches) has no `src` directory, so it is not checked\n"
            "warning: `ghost` is not a package of this workspace\n"
            "note: `top` (.) is a member for Cargo but not for this check: add it to `members` to check it\n",
        )


class ExitStatusTest(WorkspaceTestCase):
    def test_a_closed_standard_error_changes_no_status(self):
        for violated, expected in ((True, 1), (False, 0)):
            with self.subTest(violated=violated):
                files = a_depends_on(["b"])
                if not violated:
                    # Warnings still give the run something to write.
                    files[DEFINITION] = pretty(
                        definition(
                            layers=[("A", ["a", "b"])],
                            packages=[("a", []), ("b", []), ("ghost", [])],
                            rules=[("A", "A")],
                        )
                    )
                # Enough explanation text to overflow a pipe buffer if the write were blocking.
                files["a/src/lib.rs"] = "".join(f"use b::T{i};\n" for i in range(50))
                ws = self.workspace(files)
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    proc = subprocess.run(
                        [BIN, "-d", ws, "validate"],
                        env=explain_env(),
                        stdin=subprocess.DEVNULL,
                        stdout=subprocess.PIPE,
                        stderr=write_end,
                        timeout=RUN_TIMEOUT_SECONDS,
                    )
                finally:
                    os.close(write_end)
                self.assertEqual(proc.returncode, expected)
                self.assertEqual(
                    proc.stdout.decode("utf-8"), violation_output([("a", "A", "b", "B")] if violated else [])
                )


class ModeSpellingTest(WorkspaceTestCase):
    def test_values_in_any_case_and_unknown_ones(self):
        ws = self.workspace(a_depends_on(["b"]))
        explained = block("b", 7, tail=unused("b"))
        unknown = (
            "warning: QUILLMARK_EXPLAIN has the unknown value `{}`; it is read as `auto` "
            "(the values are `auto`, `always`, `never` and `github`)\n"
        )
        for value, err in [
            ("ALWAYS", explained),
            ("Always", explained),
            ("always", explained),
            ("NEVER", ""),
            ("Never", ""),
            ("AUTO", ""),
            ("", ""),
            ("sometimes", unknown.format("sometimes")),
            ("alway", unknown.format("alway")),
        ]:
            with self.subTest(value=value):
                status, out, got = self.validate(ws, env=explain_env(value))
                self.assertEqual((status, out, got), (1, violation_output([("a", "A", "b", "B")]), err))


class UsesTest(WorkspaceTestCase):
    def test_src_as_a_link_is_read_as_the_package_graph_reads_it(self):
        files = a_depends_on(["b"])
        del files["a/src/lib.rs"]
        files["real/lib.rs"] = "mod inner;\n"
        files["real/inner.rs"] = "use b::Thing;\n"
        ws = self.workspace(files)
        os.symlink("../real", os.path.join(ws, "a/src"))
        status, out, err = self.validate(ws, env=explain_env())
        self.assertEqual((status, out), (1, violation_output([("a", "A", "b", "B")])))
        self.assertEqual(err, block("b", 7, ["a/src/inner.rs:1:5  use b::Thing;"]))

    def test_a_rename_inherited_from_the_workspace(self):
        root_extra = '\n[workspace.dependencies]\nb = { package = "b", path = "b" }\n'
        files = {"Cargo.toml": workspace_manifest(members=["a", "b"], extra=root_extra)}
        files["a/Cargo.toml"] = '[package]\nname = "a"\n\n[dependencies]\nb = { workspace = true }\n'
        files.update(under("b", package("b", extra='\n[lib]\nname = "b_lib"\n')))
        # Renamed, the crate is known in code by its key, not by its library name.
        files["a/src/lib.rs"] = "use b::Thing;\nfn f() { b_lib::g(); }\n"
        files[DEFINITION] = pretty(definition(layers=[("A", ["a"]), ("B", ["b"])], packages=[("a", []), ("b", [])]))
        ws = self.workspace(files)
        status, out, err = self.validate(ws, env=explain_env())
        self.assertEqual((status, out), (1, violation_output([("a", "A", "b", "B")])))
        self.assertEqual(
            err,
            "note: a -> b\n  --> a/Cargo.toml:5:1  b = { workspace = true }\n  --> a/src/lib.rs:1:5  use b::Thing;\n",
        )

    def test_uses_that_macros_may_hide(self):
        cases = {
            "a derive from another crate": ("use m::CacheKey;\n#[derive(Debug, CacheKey)]\nstruct S;\n", True),
            "a derive by path": ("#[derive(m::CacheKey)]\nstruct S;\n", True),
            "an attribute": ("#[m::main]\nfn main() {}\n", True),
            "a derive inside cfg_attr": ('#[cfg_attr(feature = "x", derive(Clone, Key))]\nstruct S;\n', True),
            "a macro call": ("fn f() { m::make!(x); }\n", True),
            "only the language's own macros": (
                '#[derive(Debug, Clone)]\n#[inline]\nfn f() { println!("{}", vec![1].len()); }\n',
                False,
            ),
            "a macro the package defines": ("macro_rules! mine { () => {} }\nfn f() { mine!(); }\n", False),
        }
        for name, (source, hidden) in cases.items():
            with self.subTest(name):
                files = a_depends_on(["b", "m"])
                files["a/src/lib.rs"] = source
                ws = self.workspace(files)
                status, out, err = self.validate(ws, env=explain_env())
                self.assertEqual(status, 1)
                b_block = err.split("note: a -> m\n")[0]
                self.assertEqual(b_block, block("b", 7, tail=(macros_may_use if hidden else unused)("b")))


if __name__ == "__main__":
    unittest.main()
