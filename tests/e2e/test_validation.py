"""Rule validation as `validate` reports it: output lines, their order, exit status and stored result."""

import os
import shutil
import unittest

from qmtest import (
    DEFINITION,
    REPO_ROOT,
    WorkspaceTestCase,
    definition,
    package,
    pretty,
    under,
    violation,
    violation_output,
    workspace_manifest,
)

# Members of the workspace used by most cases: name -> member dependencies.
SHOP = {"api": ["core", "db", "util"], "core": ["util"], "db": ["core"], "util": [], "cli": ["api"]}


def case(layers, rules, expected, packages=None, planned=(), members=None):
    return {
        "layers": layers,
        "rules": rules,
        "expected": expected,
        "packages": packages,
        "planned": planned,
        "members": SHOP if members is None else members,
    }


CASES = {
    "no layers, no violations": case([], [], [], packages=[(n, []) for n in SHOP]),
    "dependency between layers without a rule": case(
        [("App", ["api"]), ("Domain", ["core"])], [], [("api", "App", "core", "Domain")]
    ),
    "a rule allows its pair": case([("App", ["api"]), ("Domain", ["core"])], [("App", "Domain")], []),
    "a rule does not allow the reverse": case(
        [("App", ["api"]), ("Domain", ["core"])], [("Domain", "App")], [("api", "App", "core", "Domain")]
    ),
    "dependencies inside a layer need a self-rule": case(
        [("Base", ["core", "util", "db"])],
        [],
        [("core", "Base", "util", "Base"), ("db", "Base", "core", "Base")],
    ),
    "self-rule given": case([("Base", ["core", "util", "db"])], [("Base", "Base")], []),
    "rules are not transitive": case(
        [("App", ["api"]), ("Domain", ["core"]), ("Shared", ["util"])],
        [("App", "Domain"), ("Domain", "Shared")],
        [("api", "App", "util", "Shared")],
    ),
    "packages in no layer are never checked nor reported": case(
        [("App", ["api"]), ("Shared", ["util"])],
        [("App", "Shared")],
        [],
        packages=[("cli", []), ("api", []), ("db", []), ("core", [])],
    ),
    "the last layer that lists a package wins": case(
        [("Domain", ["core", "db"]), ("Infra", ["db"]), ("Shared", ["util"])],
        [("Domain", "Domain"), ("Domain", "Shared"), ("Infra", "Shared")],
        [("db", "Infra", "core", "Domain")],
    ),
    "rules naming unknown layers match nothing": case(
        [("App", ["api"]), ("Domain", ["core"])],
        [("App", "Ghost"), ("Ghost", "Domain"), ("app", "Domain"), ("App ", "Domain")],
        [("api", "App", "core", "Domain")],
    ),
    "repeated rules behave like one": case(
        [("App", ["api"]), ("Domain", ["core"])], [("App", "Domain"), ("App", "Domain")], []
    ),
    "order of packages, then of their synced dependencies": case(
        [("Top", ["cli", "api"]), ("Mid", ["db"]), ("Low", ["core", "util"])],
        [("Top", "Top")],
        [
            ("db", "Mid", "core", "Low"),
            ("api", "Top", "core", "Low"),
            ("api", "Top", "db", "Mid"),
            ("api", "Top", "util", "Low"),
            ("core", "Low", "util", "Low"),
        ],
        packages=[("db", []), ("cli", []), ("api", ["util", "db"]), ("core", [])],
    ),
    "a package listed twice is reported twice": case(
        [("App", ["api"]), ("Domain", ["core"])],
        [],
        [("api", "App", "core", "Domain"), ("api", "App", "core", "Domain")],
        packages=[("api", []), ("api", [])],
    ),
    "hand-written lists of unknown packages are judged as written": case(
        [("App", ["api", "planned-gw"]), ("Domain", ["core", "ghost"])],
        [],
        [
            ("planned-gw", "App", "core", "Domain"),
            ("planned-gw", "App", "ghost", "Domain"),
            ("planned-gw", "App", "core", "Domain"),
        ],
        packages=[("planned-gw", ["core", "nowhere", "ghost", "core"])],
    ),
    "planned packages are not checked": case(
        [("App", ["gw"]), ("Domain", ["core"])], [], [], packages=[], planned=[("gw", ["core"])]
    ),
    "a dependency target needs only a layer": case(
        [("App", ["api"]), ("Infra", ["db"])], [], [("api", "App", "db", "Infra")], packages=[("api", [])]
    ),
    "external crates leave no trace": case(
        [("App", ["app"]), ("Ext", ["serde"])],
        [],
        [],
        members={"app": ["serde"]},
    ),
}


class RuleValidationTest(WorkspaceTestCase):
    def write(self, c):
        files = {"Cargo.toml": workspace_manifest(["crates/*"])}
        for name, deps in c["members"].items():
            files.update(under(f"crates/{name}", package(name, deps)))
        packages = c["packages"] if c["packages"] is not None else [(n, []) for n in c["members"]]
        # A stale result that every run must replace.
        files[DEFINITION] = pretty(
            definition(c["layers"], packages, c["rules"], c["planned"], violations=[("x", "X", "y", "Y")])
        )
        return self.workspace(files)

    def test_cases(self):
        for name, c in CASES.items():
            with self.subTest(name):
                ws = self.write(c)
                expected = c["expected"]
                self.assert_result(self.validate(ws), 1 if expected else 0, violation_output(expected))
                stored = self.read_definition(ws)
                self.assertEqual(stored["rule_violations"], [violation(*v) for v in expected])
                self.assertEqual(stored["rules"], [{"from": f, "to": t} for f, t in c["rules"]])

    def test_hand_written_list_of_unknown_package_is_kept(self):
        ws = self.write(CASES["hand-written lists of unknown packages are judged as written"])
        self.validate(ws)
        self.assertEqual(
            self.read_definition(ws)["packages"][0]["dependencies"], ["core", "nowhere", "ghost", "core"]
        )

    def test_names_are_exact_strings(self):
        c = case(
            [("Dom\u00e4ne", ["core"]), ("Anwendung \U0001F9ED", ["api"])],
            [("Anwendung \U0001F9ED", "Dom\u00e4ne")],
            [("api", "Anwendung \U0001F9ED", "db", "Domaene")],
            packages=[("api", [])],
        )
        c["layers"].append(("Domaene", ["db"]))
        ws = self.write(c)
        self.assert_result(self.validate(ws), 1, violation_output(c["expected"]))


class DemoWorkspaceTest(WorkspaceTestCase):
    def test_demo_workspace_has_one_violation(self):
        source = os.path.join(REPO_ROOT, "examples", "demo-workspace")
        ws = os.path.join(self.tempdir(), "demo")
        shutil.copytree(source, ws, ignore=shutil.ignore_patterns("target", "Cargo.lock"))
        before = self.read_definition_bytes(ws)
        self.assert_result(
            self.validate(ws), 1, violation_output([("shop-service", "Application", "shop-storage", "Adapters")])
        )
        # The example is kept in the state that validate leaves it in.
        self.assertEqual(self.read_definition_bytes(ws), before)


if __name__ == "__main__":
    unittest.main()
