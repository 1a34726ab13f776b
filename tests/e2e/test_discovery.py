"""Which packages a workspace scan takes in, and the dependency edges between them.

The scan is observed through the definition file: every candidate package is
listed in `packages` with a marker dependency list. `validate` replaces the
list of each package the scan found with its scanned dependencies and leaves
the others alone, so the lists after the run show the member set and the edges.
"""

import os
import unittest

from qmtest import (
    ALL_CLEAR,
    DEFINITION,
    WorkspaceTestCase,
    definition,
    package,
    pretty,
    run,
    under,
    workspace_manifest,
)

NOT_SCANNED = ["<not scanned>"]
BROKEN_MANIFEST = "[package\nname = \n"


def scanned(members_deps, not_members=()):
    """Expected lists: scanned dependencies for members, the marker for the rest."""
    expected = {name: deps for name, deps in members_deps.items()}
    expected.update({name: NOT_SCANNED for name in not_members})
    return expected


class ScanTestCase(WorkspaceTestCase):
    def scan(self, ws, names):
        """Runs validate on `ws` with `names` in the definition; returns {name: dependency list}."""
        with open(os.path.join(ws, DEFINITION), "w", encoding="utf-8") as f:
            f.write(pretty(definition(packages=[(n, NOT_SCANNED) for n in names])))
        self.assert_result(self.validate(ws), 0, ALL_CLEAR)
        return {p["name"]: p["dependencies"] for p in self.read_definition(ws)["packages"]}

    def check_scan(self, files, expected, subdir=None):
        ws = self.workspace(files, subdir=subdir)
        self.assertEqual(self.scan(ws, list(expected)), expected)


class MemberFilterTest(ScanTestCase):
    def test_member_patterns_and_excludes(self):
        a, b, c = package("a"), package("b"), package("c")
        cases = {
            "glob skips a directory without src": (
                {
                    "Cargo.toml": workspace_manifest(["crates/*"]),
                    **under("crates/a", a),
                    "crates/b/Cargo.toml": package("b")["Cargo.toml"],
                    "crates/README.md": "# crates\n",
                },
                scanned({"a": []}, ["b"]),
            ),
            "a src file instead of a src directory": (
                {
                    "Cargo.toml": workspace_manifest(["crates/*"]),
                    **under("crates/a", a),
                    "crates/b/Cargo.toml": package("b")["Cargo.toml"],
                    "crates/b/src": "not a directory\n",
                },
                scanned({"a": []}, ["b"]),
            ),
            "exclude drops only the named directory": (
                {
                    "Cargo.toml": workspace_manifest(["crates/*", "crates/old/inner"], exclude=["crates/old"]),
                    **under("crates/old", package("old")),
                    **under("crates/old/inner", package("inner")),
                    **under("crates/new", package("new")),
                },
                scanned({"inner": [], "new": []}, ["old"]),
            ),
            "exclude entries are not patterns": (
                {
                    "Cargo.toml": workspace_manifest(["crates/*"], exclude=["crates/*"]),
                    **under("crates/a", a),
                },
                scanned({"a": []}),
            ),
            "dot names the root package": (
                {
                    "Cargo.toml": workspace_manifest(["."]) + '\n[package]\nname = "root"\nversion = "0.1.0"\n',
                    "src/main.rs": "fn main() {}\n",
                    **under("crates/a", a),
                },
                scanned({"root": []}, ["a"]),
            ),
            "a parent directory does not take in its children": (
                {
                    "Cargo.toml": workspace_manifest(["crates"]),
                    **under("crates/a", a),
                },
                scanned({}, ["a"]),
            ),
            "spellings of one path": (
                {
                    "Cargo.toml": workspace_manifest(["crates/a/", "crates/./b", "crates//c"]),
                    **under("crates/a", a),
                    **under("crates/b", b),
                    **under("crates/c", c),
                },
                scanned({"a": [], "b": [], "c": []}),
            ),
            "member that does not exist": (
                {
                    "Cargo.toml": workspace_manifest(["crates/a", "crates/ghost", "ghosts/*"]),
                    **under("crates/a", a),
                },
                scanned({"a": []}),
            ),
            "members absent": (
                {"Cargo.toml": workspace_manifest(), **under("crates/a", a)},
                scanned({}, ["a"]),
            ),
            "members empty": (
                {"Cargo.toml": workspace_manifest([]), **under("crates/a", a)},
                scanned({}, ["a"]),
            ),
            "default-members and default_members play no part": (
                {
                    "Cargo.toml": workspace_manifest(["crates/a"])
                    + 'default-members = ["crates/b"]\ndefault_members = ["crates/b"]\n',
                    **under("crates/a", a),
                    **under("crates/b", b),
                },
                scanned({"a": []}, ["b"]),
            ),
            "question mark": (
                {
                    "Cargo.toml": workspace_manifest(["crates/p?"]),
                    **under("crates/p1", package("p1")),
                    **under("crates/p2", package("p2")),
                    **under("crates/p10", package("p10")),
                },
                scanned({"p1": [], "p2": []}, ["p10"]),
            ),
            "a class alone is no pattern": (
                {
                    "Cargo.toml": workspace_manifest(["crates/[ab]x"]),
                    **under("crates/[ab]x", package("literal")),
                    **under("crates/ax", package("ax")),
                },
                scanned({"literal": []}, ["ax"]),
            ),
            "a class inside a pattern": (
                {
                    "Cargo.toml": workspace_manifest(["crates/[ab]x*"]),
                    **under("crates/[ab]x", package("literal")),
                    **under("crates/ax", package("ax")),
                    **under("crates/bxy", package("bxy")),
                    **under("crates/cx", package("cx")),
                },
                scanned({"ax": [], "bxy": []}, ["literal", "cx"]),
            ),
            "star does not cross directories and matches hidden ones": (
                {
                    "Cargo.toml": workspace_manifest(["crates/*"]),
                    **under("crates/.hidden", package("hidden")),
                    **under("crates/a/deep", package("deep")),
                },
                scanned({"hidden": []}, ["deep"]),
            ),
            "matching is case-sensitive": (
                {
                    "Cargo.toml": workspace_manifest(["crates/A*", "Crates/b"]),
                    **under("crates/Ab", package("upper")),
                    **under("crates/ab", package("lower")),
                    **under("crates/b", b),
                },
                scanned({"upper": []}, ["lower", "b"]),
            ),
            "double star as a whole component": (
                {
                    "Cargo.toml": workspace_manifest(["crates/**/svc-*"]),
                    **under("crates/svc-a", package("svc-a")),
                    **under("crates/group/svc-b", package("svc-b")),
                    **under("crates/group/deep/svc-c", package("svc-c")),
                    **under("crates/group/other", package("other")),
                    **under("svc-d", package("svc-d")),
                },
                scanned({"svc-a": [], "svc-b": [], "svc-c": []}, ["other", "svc-d"]),
            ),
            "trailing double star": (
                {
                    "Cargo.toml": workspace_manifest(["crates/**"]),
                    **under("crates/a", a),
                    **under("crates/g/b", b),
                    **under("other/c", c),
                },
                scanned({"a": [], "b": []}, ["c"]),
            ),
        }
        for name, (files, expected) in cases.items():
            with self.subTest(name):
                self.check_scan(files, expected)

    def test_non_member_manifests_are_not_read(self):
        files = {
            "Cargo.toml": workspace_manifest(["crates/*"]),
            **under("crates/a", package("a")),
            # A fixture without [package], a syntax error, an unreadable encoding, a copy under target/.
            "examples/demo/Cargo.toml": '[workspace]\nmembers = []\n',
            "examples/demo/src/main.rs": "fn main() {}\n",
            "tests/fixtures/bad/Cargo.toml": BROKEN_MANIFEST,
            "tests/fixtures/bad/src/": None,
            "tools/latin1/Cargo.toml": b'[package]\nname = "caf\xe9"\n',
            "tools/latin1/src/": None,
            "target/package/a-0.1.0/Cargo.toml": BROKEN_MANIFEST,
            "target/package/a-0.1.0/src/": None,
            # A non-member with a dependency value the reader would reject.
            "tools/odd/Cargo.toml": '[package]\nname = "odd"\n[dependencies]\nz = 3\n',
            "tools/odd/src/": None,
        }
        self.check_scan(files, scanned({"a": []}, ["odd"]))

    def test_workspace_directory_is_matched_literally(self):
        # The workspace directory's own name may look like a pattern.
        for dirname in ["b[1]", "x*", "q?", "[ab]"]:
            with self.subTest(dirname):
                files = {
                    "Cargo.toml": workspace_manifest(["crates/*", "tools/t[0-9]"]),
                    **under("crates/a", package("a", ["b"])),
                    **under("crates/b", package("b")),
                    **under("tools/t[0-9]", package("t")),
                }
                self.check_scan(files, scanned({"a": ["b"], "b": [], "t": []}), subdir=dirname)

    def test_symbolic_links(self):
        outside = self.workspace({**under("pkg", package("linked")), **under("dir/inner", package("inner"))})
        ws = self.workspace(
            {
                "Cargo.toml": workspace_manifest(["crates/*", "crates/dirlink/inner"]),
                **under("crates/a", package("a", ["linked", "inner"])),
            }
        )
        # A link to a package directory is a package directory of its own; a link to a
        # directory above packages is not walked into, and neither is a link to an ancestor.
        os.symlink(os.path.join(outside, "pkg"), os.path.join(ws, "crates", "pkglink"))
        os.symlink(os.path.join(outside, "dir"), os.path.join(ws, "crates", "dirlink"))
        os.symlink("..", os.path.join(ws, "crates", "loop"))
        self.assertEqual(
            self.scan(ws, ["a", "linked", "inner"]),
            scanned({"a": ["linked"], "linked": []}, ["inner"]),
        )


    def test_double_star_with_link_loops(self):
        ws = self.workspace(
            {
                "Cargo.toml": workspace_manifest(["crates/**"]),
                **under("crates/a", package("a", ["b"])),
                **under("crates/g/b", package("b")),
            }
        )
        os.symlink("..", os.path.join(ws, "crates", "loop"))
        os.symlink("../..", os.path.join(ws, "crates", "g", "up"))
        self.assertEqual(self.scan(ws, ["a", "b"]), {"a": ["b"], "b": []})


class DependencyEdgeTest(ScanTestCase):
    def test_edges_between_members(self):
        cases = {
            "only member names, in ascending order": (
                {
                    "crates/app/Cargo.toml": '[package]\nname = "app"\n[dependencies]\n'
                    'util = { path = "../util" }\nextlib = "1.0"\ncore = { path = "../core" }\n',
                    "crates/core/Cargo.toml": '[package]\nname = "core"\n',
                    "crates/util/Cargo.toml": '[package]\nname = "util"\n[dependencies]\n'
                    'otherlib = { git = "https://example.invalid/x.git", branch = "main" }\ncore = "0.1"\n',
                },
                {"app": ["core", "util"], "core": [], "util": ["core"]},
            ),
            "every dependency form counts, other tables do not": (
                {
                    "crates/app/Cargo.toml": '[package]\nname = "app"\n'
                    '[dependencies]\nb = { workspace = true }\nc = { optional = true, path = "../c" }\nd = {}\n'
                    '[dependencies.e]\npath = "../e"\n'
                    '[dev-dependencies]\nf = { path = "../f" }\n'
                    '[build-dependencies]\ng = { path = "../g" }\n'
                    '[target.\'cfg(unix)\'.dependencies]\nh = { path = "../h" }\n',
                    **{f"crates/{n}/Cargo.toml": f'[package]\nname = "{n}"\n' for n in "bcdefgh"},
                },
                {"app": ["b", "c", "d", "e"], **{n: [] for n in "bcdefgh"}},
            ),
            "an alias is known by its key": (
                {
                    "crates/app/Cargo.toml": '[package]\nname = "app"\n[dependencies]\n'
                    'db = { package = "core", path = "../core" }\n',
                    "crates/core/Cargo.toml": '[package]\nname = "core"\n',
                },
                {"app": [], "core": []},
            ),
            "names are compared byte for byte": (
                {
                    "crates/app/Cargo.toml": '[package]\nname = "app"\n[dependencies]\nmy_crate = "1"\nCore = "1"\n',
                    "crates/my/Cargo.toml": '[package]\nname = "my-crate"\n',
                    "crates/core/Cargo.toml": '[package]\nname = "core"\n',
                },
                {"app": [], "my-crate": [], "core": []},
            ),
            "a package may depend on itself": (
                {
                    "crates/me/Cargo.toml": '[package]\nname = "me"\n[dependencies]\nme = "1"\nother = "1"\n',
                },
                {"me": ["me"]},
            ),
        }
        for name, (manifests, expected) in cases.items():
            with self.subTest(name):
                files = {"Cargo.toml": workspace_manifest(["crates/*"]), **manifests}
                for path in manifests:
                    files[path.replace("Cargo.toml", "src/")] = None
                self.check_scan(files, expected)

    def test_same_name_twice_later_in_walk_wins(self):
        # A directory is walked before its contents, so crates/x/inner comes after crates/x.
        files = {
            "Cargo.toml": workspace_manifest(["crates/x", "crates/x/inner", "crates/a", "crates/b"]),
            **under("crates/x", package("dup", ["a"])),
            **under("crates/x/inner", package("dup", ["b"])),
            **under("crates/a", package("a")),
            **under("crates/b", package("b")),
        }
        self.check_scan(files, {"dup": ["b"], "a": [], "b": []})

    def test_relative_workspace_directory(self):
        parent = self.workspace(
            {
                "ws/Cargo.toml": workspace_manifest(["crates/*"]),
                **under("ws/crates/a", package("a", ["b"])),
                **under("ws/crates/b", package("b")),
            }
        )
        ws = os.path.join(parent, "ws")
        cases = [
            (["-d", "ws", "validate"], parent),
            (["-d", "./ws//", "validate"], parent),
            (["-d", "ws/../ws/", "validate"], parent),
            (["-d", "..", "validate"], os.path.join(ws, "crates")),
            (["validate"], ws),
        ]
        for args, cwd in cases:
            with self.subTest(args=args):
                with open(os.path.join(ws, DEFINITION), "w", encoding="utf-8") as f:
                    f.write(pretty(definition(packages=[("a", NOT_SCANNED)])))
                self.assert_result(run(args, cwd=cwd), 0, ALL_CLEAR)
                self.assertEqual(self.read_definition(ws)["packages"][0]["dependencies"], ["b"])


class ScanStopTest(WorkspaceTestCase):
    """Failures that stop the scan: status 101, nothing on standard output, the definition file untouched."""

    def run_stop(self, files):
        ws = self.workspace(files)
        before = pretty(definition(packages=[("a", NOT_SCANNED)]))
        with open(os.path.join(ws, DEFINITION), "w", encoding="utf-8") as f:
            f.write(before)
        status, out, err = self.validate(ws)
        self.assertEqual((status, out), (101, ""), err)
        self.assertEqual(self.read_definition_bytes(ws).decode("utf-8"), before)
        return ws, err.splitlines()

    def test_root_manifest(self):
        no_workspace = (
            "This directory doesn't seem to be a Cargo Workspace. "
            "There is no [workspace] section in the root Cargo.toml file. "
        )
        cases = {
            "package only": ('[package]\nname = "solo"\n', None),
            "workspace spelled wrong": ('[workspaces]\nmembers = ["a"]\n', None),
            "syntax error": ('[workspace\nmembers = ["a"]\n', " at line "),
            "members not a list": ('[workspace]\nmembers = "a"\n', "invalid type: "),
            "default_members not a list": ('[workspace]\ndefault_members = "a"\n', "expected a sequence"),
            "workspace not a table": ('workspace = 1\n', "invalid type: "),
            "bad root dependency": (
                '[workspace]\nmembers = []\n[dependencies]\nz = 3\n',
                "data did not match any variant of untagged enum DependencyInfo",
            ),
        }
        for name, (manifest, cause) in cases.items():
            with self.subTest(name):
                ws, lines = self.run_stop({"Cargo.toml": manifest, **under("a", package("a"))})
                if cause is None:
                    self.assertEqual(lines, [no_workspace])
                    continue
                self.assertEqual(len(lines), 2, lines)
                prefix = f"Failed to parse {ws}/Cargo.toml: "
                self.assertTrue(lines[0].startswith(prefix), lines[0])
                self.assertIn(cause, lines[0][len(prefix):])
                self.assertEqual(lines[1], "Failed to parse root manifest")

    def test_root_manifest_syntax_error_position(self):
        ws, lines = self.run_stop({"Cargo.toml": '[workspace]\nmembers = ["a"]\nresolver = \n'})
        self.assertRegex(lines[0], r"^Failed to parse .*/Cargo\.toml: .* at line 3 column \d+$")

    def test_member_manifest(self):
        cases = {
            "no package table": ('[workspace]\nmembers = []\n', "parse", "missing field `package`"),
            "no name": ('[package]\nversion = "1.0.0"\n', "parse", "missing field `name`"),
            "name not a string": ('[package]\nname = 5\n', "parse", "expected a string"),
            "package not a table": ('package = "a"\n', "parse", "invalid type: "),
            "dependency of neither form": (
                '[package]\nname = "a"\n[dependencies]\nz = 3\n',
                "parse",
                "data did not match any variant of untagged enum DependencyInfo",
            ),
            "workspace flag not a boolean": (
                '[package]\nname = "a"\n[dependencies]\nw = { workspace = "yes" }\n',
                "parse",
                "data did not match any variant of untagged enum DependencyInfo",
            ),
            "path not a string": (
                '[package]\nname = "a"\n[dependencies]\nw = { path = 1 }\n',
                "parse",
                "data did not match any variant of untagged enum DependencyInfo",
            ),
            "syntax error": ('[package]\nname = "a\n', "parse", " at line 2 column "),
            "not utf-8": (b'[package]\nname = "caf\xe9"\n', "read", ""),
        }
        for name, (manifest, verb, cause) in cases.items():
            with self.subTest(name):
                ws, lines = self.run_stop(
                    {
                        "Cargo.toml": workspace_manifest(["crates/*"]),
                        "crates/a/Cargo.toml": manifest,
                        "crates/a/src/": None,
                    }
                )
                path = f"{ws}/crates/a/Cargo.toml"
                self.assertEqual(len(lines), 2, lines)
                prefix = f"Failed to {verb} {path}: "
                self.assertTrue(lines[0].startswith(prefix), lines[0])
                self.assertIn(cause, lines[0][len(prefix):])
                self.assertTrue(lines[1].startswith("Failed to read package manifest "), lines[1])
                self.assertIn(f"{ws}/crates/a", lines[1])

    def test_paths_in_messages_start_from_the_directory_as_given(self):
        parent = self.workspace(
            {
                "ws/Cargo.toml": workspace_manifest(["crates/*"]),
                "ws/crates/a/Cargo.toml": "[workspace]\n",
                "ws/crates/a/src/": None,
            }
        )
        cases = [
            (["-d", "ws", "validate"], parent, "ws/crates/a"),
            (["validate"], os.path.join(parent, "ws"), "./crates/a"),
        ]
        for args, cwd, shown in cases:
            with self.subTest(args=args):
                status, out, err = run(args, cwd=cwd)
                self.assertEqual((status, out), (101, ""), err)
                lines = err.splitlines()
                self.assertTrue(
                    lines[0].startswith(f"Failed to parse {shown}/Cargo.toml: missing field `package`"), lines
                )
                self.assertTrue(lines[1].startswith(f"Failed to read package manifest {shown}"), lines)

    def test_member_manifest_that_is_a_directory(self):
        ws, lines = self.run_stop(
            {
                "Cargo.toml": workspace_manifest(["crates/a"]),
                "crates/a/Cargo.toml/": None,
                "crates/a/src/": None,
            }
        )
        self.assertEqual(lines[0], f"Failed to read {ws}/crates/a/Cargo.toml: Is a directory (os error 21)")
        self.assertTrue(lines[1].startswith("Failed to read package manifest "), lines)
        self.assertEqual(len(lines), 2, lines)

    def test_malformed_member_pattern(self):
        for pattern in ["crates/***", "***"]:
            with self.subTest(pattern):
                ws, lines = self.run_stop(
                    {"Cargo.toml": workspace_manifest([pattern]), **under("crates/a", package("a"))}
                )
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("Invalid member pattern `"), lines[0])
                self.assertIn(f"{pattern}`: ", lines[0])


if __name__ == "__main__":
    unittest.main()
