#!/usr/bin/env python3
"""Assembles a real-code workspace for the browser benchmark.

    apt-get install -y librust-tokio-dev librust-futures-dev librust-serde-json-dev \
        librust-regex-dev librust-clap-dev
    python3 bench/make_workspace.py --crates 51 OUT_DIR

Copies one version of each of the CRATES most closely connected crates of Debian's
`librust-*-dev` sources (/usr/share/cargo/registry) into OUT_DIR/crates/, writes a root
manifest with `members = ["crates/*"]`, and a definition that takes every crate in: the
crates sorted into layers by their depth in the dependency graph (a crate's layer is
one above its deepest dependency, so the bottom layer holds the crates that depend on
no other member), listed from the top down, each layer allowed to use itself and the
layer right below. Skips
over more than one layer are therefore violations, which the layer view draws in the
error colour. The dependency lists are left empty: the server fills them when it
validates (run `quillmark -d OUT_DIR validate` once after this script).
"""

import argparse
import json
import os
import shutil
import sys
import tomllib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "realcode"))
from check_workspace_graph import REGISTRY, copy_crate, pick_crates, read_toml  # noqa: E402

LAYER_NAMES = ["Foundation", "Primitives", "Encoding", "Runtime", "Services", "Integration", "Frameworks", "Applications", "Tools", "Edge"]


def member_keys(manifest):
    """Package names that a crate's normal dependencies refer to."""
    names = set()
    for key, declared in manifest.get("dependencies", {}).items():
        names.add(declared.get("package", key) if isinstance(declared, dict) else key)
    return names


def select(crates, count):
    """The `count` crates with the most dependencies among each other, grown greedily
    from the best-connected crate, so the graph has the density of a real workspace."""
    deps = {}
    for name, path in crates:
        try:
            deps[name] = member_keys(read_toml(os.path.join(path, "Cargo.toml")))
        except (OSError, tomllib.TOMLDecodeError):
            continue
    names = set(deps)
    deps = {name: {d for d in found if d in names and d != name} for name, found in deps.items()}
    users = {name: {u for u in names if name in deps[u]} for name in names}
    chosen = [max(sorted(names), key=lambda n: len(deps[n]) + len(users[n]))]
    while len(chosen) < min(count, len(names)):
        inside = set(chosen)
        best = max(
            sorted(names - inside),
            key=lambda n: (len(deps[n] & inside) + len(users[n] & inside), len(deps[n]) + len(users[n])),
        )
        chosen.append(best)
    chosen.sort()
    inside = set(chosen)
    return chosen, {name: sorted(deps[name] & inside) for name in chosen}


def depth_layers(chosen, deps):
    depth = {}

    def visit(name, stack=()):
        if name in depth:
            return depth[name]
        if name in stack:  # a cycle through dev-only paths: cut it here
            return 0
        depth[name] = 1 + max((visit(d, stack + (name,)) for d in deps[name]), default=-1)
        return depth[name]

    for name in chosen:
        visit(name)
    levels = max(depth.values()) + 1
    names = LAYER_NAMES[:levels] if levels <= len(LAYER_NAMES) else [f"Layer {i + 1}" for i in range(levels)]
    layers = [{"name": n, "description": f"Crates at depth {i}", "packages": []} for i, n in enumerate(names)]
    for name in chosen:
        layers[depth[name]]["packages"].append(name)
    # Listed from the top down, as people usually read a layered architecture:
    # the crates that use others first, the foundation last.
    return [layer for layer in reversed(layers) if layer["packages"]]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--crates", type=int, default=51)
    parser.add_argument("--registry", default=REGISTRY)
    parser.add_argument("--no-definition", action="store_true", help="leave architecture-def.json out: a team's start")
    args = parser.parse_args()

    crates, _ = pick_crates(args.registry, 0)
    chosen, deps = select(crates, args.crates)
    paths = dict(crates)
    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    os.makedirs(os.path.join(args.out, "crates"))
    for name in chosen:
        copy_crate(paths[name], os.path.join(args.out, "crates", name))
    with open(os.path.join(args.out, "Cargo.toml"), "w") as f:
        f.write('[workspace]\nresolver = "2"\nmembers = ["crates/*"]\n')

    edges = sum(len(d) for d in deps.values())
    if args.no_definition:
        print(f"{args.out}: {len(chosen)} crates, about {edges} dependencies among them, no definition")
        return
    layers = depth_layers(chosen, deps)
    rules = []
    for i, layer in enumerate(layers):
        rules.append({"from": layer["name"], "to": layer["name"]})
        if i + 1 < len(layers):
            rules.append({"from": layer["name"], "to": layers[i + 1]["name"]})
    definition = {
        "layers": layers,
        "packages": [
            {"name": n, "dependencies": [], "focus": None, "description": ""} for n in chosen
        ],
        "rules": rules,
        "planned_packages": [],
        "domains": [],
        "rule_violations": [],
    }
    with open(os.path.join(args.out, "architecture-def.json"), "w") as f:
        json.dump(definition, f, indent=2)
    print(f"{args.out}: {len(chosen)} crates, about {edges} dependencies among them, {len(layers)} layers")


if __name__ == "__main__":
    main()
