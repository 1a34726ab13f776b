"""The proposed definition (`GET /api/proposal`) on real and generated workspaces.

Whatever the workspace, the proposal is checked the way a user would trust it: stored
as the definition, `validate` finds no violation; every member sits in exactly one
layer; every rule points down or stays in its layer and is used by a real dependency.
Real crates come from Debian's `librust-*-dev` sources when they are installed.
"""

import json
import os
import random
import sys
import unittest
import urllib.parse

import qmserver
import qmtest

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, "..", "realcode"))
sys.path.insert(0, os.path.join(_here, "..", "..", "bench"))
from check_workspace_graph import REGISTRY, copy_crate, pick_crates  # noqa: E402
from make_workspace import select  # noqa: E402


def generated_workspace(count, seed):
    """`count` crates shaped like a real workspace: each depends on a few crates made
    before it, a few declare a cycle or name themselves (Cargo refuses both, manifests
    can say them)."""
    rng = random.Random(seed)
    names = [f"gen-{i:04d}" for i in range(count)]
    deps = {name: set() for name in names}
    for i, name in enumerate(names):
        for _ in range(rng.randint(0, 5) if i else 0):
            deps[name].add(names[rng.randrange(i)])
        if i + 1 < count and rng.random() < 0.02:
            deps[name].add(names[i + 1])
        if rng.random() < 0.01:
            deps[name].add(name)
    files = {"Cargo.toml": qmtest.workspace_manifest(["crates/*"])}
    for name in names:
        files.update(qmtest.under(f"crates/{name}", qmtest.package(name, sorted(deps[name]))))
    return files


def level_count(graph):
    """How many longest-path levels the graph has, packages of one cycle on one level."""
    index, low, on_stack, stack, component, counter = {}, {}, set(), [], {}, [0]
    components = []

    def connect(root):
        work = [(root, iter(graph[root]))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, successors = work[-1]
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(graph[nxt])))
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            else:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[node])
                if low[node] == index[node]:
                    members = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        component[member] = len(components)
                        members.append(member)
                        if member == node:
                            break
                    components.append(members)

    for name in graph:
        if name not in index:
            connect(name)
    level = []
    for c, members in enumerate(components):  # sinks first
        level.append(max((level[component[d]] + 1 for m in members for d in graph[m] if component[d] != c), default=0))
    return max(level, default=-1) + 1


class ProposalTest(qmtest.WorkspaceTestCase):
    def serve(self, ws):
        qmserver.start_server(self, ws)

    def proposal(self, layers=None):
        path = "/api/proposal" + ("" if layers is None else "?layers=" + urllib.parse.quote(str(layers)))
        status, content_type, body = qmserver.request("GET", path)
        self.assertEqual((status, content_type), (200, "application/json"), body)
        return json.loads(body)

    def assert_sound(self, ws, proposal, asked=None):
        """Holds for every proposal of every workspace."""
        status, _, body = qmserver.request("GET", "/api/dependency-graph")
        self.assertEqual(status, 200)
        graph = json.loads(body)["dependency_graph"]
        self.assertEqual(list(proposal), ["layers", "packages", "rules", "planned_packages", "domains", "rule_violations"])
        self.assertEqual((proposal["planned_packages"], proposal["domains"], proposal["rule_violations"]), ([], [], []))
        placed = [name for layer in proposal["layers"] for name in layer["packages"]]
        self.assertEqual(sorted(placed), sorted(graph), "every member in exactly one layer")
        self.assertEqual([p["name"] for p in proposal["packages"]], list(graph))
        self.assertEqual({p["name"]: p["dependencies"] for p in proposal["packages"]}, graph)
        if asked is not None:
            # Fewer layers than asked only when the graph has fewer levels.
            self.assertEqual(len(proposal["layers"]), min(asked, level_count(graph)))
        order = {layer["name"]: i for i, layer in enumerate(proposal["layers"])}
        layer_of = {name: layer["name"] for layer in proposal["layers"] for name in layer["packages"]}
        needed = {(layer_of[p], layer_of[d]) for p, deps in graph.items() for d in deps}
        rules = [(r["from"], r["to"]) for r in proposal["rules"]]
        self.assertEqual(len(rules), len(set(rules)), "no rule twice")
        self.assertEqual(set(rules), needed, "exactly the rules the dependencies need")
        for a, b in rules:
            self.assertLessEqual(order[a], order[b], f"rule {a} -> {b} points up")
        # Stored as the definition, the check agrees.
        with open(os.path.join(ws, qmtest.DEFINITION), "w", encoding="utf-8") as f:
            f.write(qmtest.pretty(proposal))
        result = self.validate(ws)
        self.assertEqual(result[:2], (0, qmtest.ALL_CLEAR), result[2])
        os.remove(os.path.join(ws, qmtest.DEFINITION))

    def test_generated_workspaces_up_to_a_thousand_crates(self):
        for count, seed in ((2, 1), (43, 2), (300, 3), (1000, 4)):
            with self.subTest(crates=count):
                ws = self.workspace(generated_workspace(count, seed))
                with qmserver.UiServer(ws):
                    for asked in (None, 2, 5, 12):
                        proposal = self.proposal(asked)
                        self.assert_sound(ws, proposal, asked)
                    self.assertEqual(self.proposal(5), self.proposal(5), "the same answer each time")

    @unittest.skipUnless(os.path.isdir(REGISTRY), f"no crate sources in {REGISTRY} (apt-get install librust-tokio-dev ...)")
    def test_real_crates(self):
        crates, _ = pick_crates(REGISTRY, 0)
        by_name = dict(crates)
        # The best-connected crates, so that the graph is as dense as a team's own.
        ws = self.tempdir()
        chosen, _ = select(crates, 80)
        for name in chosen:
            copy_crate(by_name[name], os.path.join(ws, "crates", name))
        qmtest.write_tree(ws, {"Cargo.toml": qmtest.workspace_manifest(["crates/*"])})
        with qmserver.UiServer(ws):
            status, _, body = qmserver.request("GET", "/api/dependency-graph")
            graph = json.loads(body)["dependency_graph"]
            self.assertGreater(sum(len(d) for d in graph.values()), len(graph) // 4, "a connected set of crates")
            for asked in (None, 2, 3, 4, 6, 12):
                self.assert_sound(ws, self.proposal(asked), asked)

    def test_small_and_odd_workspaces(self):
        odd = ["a b", 'q"uote', "<lt>", "ünï"]
        cases = {
            "no members": ({"Cargo.toml": qmtest.workspace_manifest([])}, []),
            "one member": (
                {"Cargo.toml": qmtest.workspace_manifest(["solo"]), **qmtest.under("solo", qmtest.package("solo"))},
                [["solo"]],
            ),
            "odd names": (
                {
                    "Cargo.toml": qmtest.workspace_manifest([f"m{i}" for i in range(4)]),
                    **{
                        path: text
                        for i, name in enumerate(odd)
                        for path, text in qmtest.under(
                            f"m{i}",
                            {
                                "Cargo.toml": "[package]\nname = "
                                + json.dumps(name)
                                + '\nversion = "0.1.0"\n\n[dependencies]\n'
                                + (f'{json.dumps(odd[i + 1])} = {{ path = "../m{i + 1}" }}\n' if i + 1 < len(odd) else ""),
                                "src/lib.rs": "",
                            },
                        ).items()
                    },
                },
                [["a b"], ['q"uote'], ["<lt>"], ["ünï"]],
            ),
        }
        for label, (files, layers) in cases.items():
            with self.subTest(label):
                ws = self.workspace(files)
                with qmserver.UiServer(ws):
                    proposal = self.proposal(12)
                    self.assertEqual([layer["packages"] for layer in proposal["layers"]], layers)
                    self.assertFalse(os.path.exists(os.path.join(ws, qmtest.DEFINITION)), "the proposal writes nothing")
                    self.assert_sound(ws, proposal, 12)
                    self.assert_sound(ws, self.proposal())

    def test_bad_layer_counts_and_an_existing_definition(self):
        ws = self.workspace(
            {
                "Cargo.toml": qmtest.workspace_manifest(["app", "core"]),
                **qmtest.under("app", qmtest.package("app", ["core"])),
                **qmtest.under("core", qmtest.package("core")),
            }
        )
        mine = qmtest.definition(layers=[("Mine", ["app", "core"])], packages=[("app", ["core"]), ("core", [])])
        qmtest.write_tree(ws, {qmtest.DEFINITION: qmtest.pretty(mine)})
        before = self.read_definition_bytes(ws)
        with qmserver.UiServer(ws):
            for text in ("0", "1", "13", "-2", "+4", "3.5", "4x", " 4", "", "abc", "99999999999999999999", "２"):
                with self.subTest(layers=text):
                    status, content_type, body = qmserver.request("GET", "/api/proposal?layers=" + urllib.parse.quote(text))
                    self.assertEqual(
                        (status, content_type, body),
                        (
                            400,
                            "text/plain; charset=utf-8",
                            f"The number of layers must be a whole number from 2 to 12, not `{text}`",
                        ),
                    )
            self.assertEqual([l["packages"] for l in self.proposal(2)["layers"]], [["app"], ["core"]])
            self.assertEqual(qmserver.request("GET", "/api/proposal?other=1")[0], 200)
            self.assertEqual(self.read_definition_bytes(ws), before, "the proposal leaves the definition alone")


if __name__ == "__main__":
    unittest.main()
