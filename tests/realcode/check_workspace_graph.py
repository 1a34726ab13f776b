#!/usr/bin/env python3
"""Compares the package graph that `quillmark validate` finds with Cargo's own view.

Not part of CTest: it needs the Rust crate sources that Debian ships in
`librust-*-dev` packages (under /usr/share/cargo/registry) and a `cargo` on PATH.

    apt-get install -y librust-syn-dev librust-serde-dev librust-tokio-dev ...
    python3 tests/realcode/check_workspace_graph.py build/release/quillmark

It copies one version of every crate into a temporary workspace and lays it out in
two ways:

  flat    members = ["crates/*"]; one member in a hidden directory, one a symbolic
          link to a directory outside the workspace
  nested  crates/<initial>/m_<name-version>, members = ["crates/**/m_*", <one
          explicit path>], with a few member directories in `exclude`

Each layout also holds directories that a walk of the tree meets but that are no
members: a package with a broken Cargo.toml next to src/, a copy of a member under
target/, a nested workspace and a symbolic link loop. None of them may stop the scan.

The expected graph comes from `cargo metadata --no-deps --offline`: for every member
its dependencies of the normal kind without a target platform, keyed by `rename`
when present and otherwise by `name`, kept when the key is a member's package name.
The program's graph is read back from architecture-def.json after a validate run
whose definition lists every candidate package with a sentinel dependency list: an
entry still holding the sentinel was no node of the program's graph.

Exit status: 0 when every disagreement has a known reason, 1 otherwise.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tomllib

REGISTRY = "/usr/share/cargo/registry"
DEFINITION = "architecture-def.json"
SENTINEL = "<not a node of the graph>"
BROKEN_MANIFEST = '[package\nname = "broken-fixture"\n'


def log(*parts):
    print(*parts, flush=True)


def version_key(text):
    """Orders versions like Cargo: numeric release parts, a pre-release below its release."""
    release, _, pre = text.partition("+")[0].partition("-")
    nums = []
    for part in release.split("."):
        nums.append(int(part) if part.isdigit() else -1)
    return (nums, 0 if pre else 1, pre)


def read_toml(path):
    with open(path, "rb") as f:
        return tomllib.load(f)


def pick_crates(registry, limit):
    """One crate directory per package name (the highest version): [(name, dir)]."""
    best = {}
    skipped = []
    for entry in sorted(os.listdir(registry)):
        crate = os.path.join(registry, entry)
        manifest = os.path.join(crate, "Cargo.toml")
        if not os.path.isfile(manifest):
            continue
        try:
            package = read_toml(manifest)["package"]
            name, version = package["name"], str(package.get("version", "0"))
        except (OSError, tomllib.TOMLDecodeError, KeyError, TypeError) as e:
            skipped.append((entry, f"manifest not readable here: {e}"))
            continue
        if name not in best or version_key(version) > version_key(best[name][0]):
            best[name] = (version, crate)
    picked = sorted((name, crate) for name, (_, crate) in best.items())
    if limit:
        picked = picked[:limit]
    return picked, skipped


_HEADER = re.compile(r"^\s*\[\[?\s*([^\]]+?)\s*\]\]?\s*(#.*)?$")


def strip_workspace_keys(text):
    """Drops the [workspace] tables and a `workspace = ...` key of [package]: a member
    that claims a workspace of its own makes Cargo refuse the whole workspace. Neither
    touches what the graph is made of."""
    out = []
    table = ""
    for line in text.splitlines(keepends=True):
        m = _HEADER.match(line)
        if m:
            table = m.group(1).strip().strip('"')
        if table == "workspace" or table.startswith("workspace."):
            continue
        if table == "package" and re.match(r"^\s*workspace\s*=", line):
            continue
        out.append(line)
    return "".join(out)


def copy_crate(src, dest):
    shutil.copytree(src, dest, symlinks=True)
    manifest = os.path.join(dest, "Cargo.toml")
    with open(manifest, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    fixed = strip_workspace_keys(text)
    if fixed != text:
        with open(manifest, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(fixed)
        return True
    return False


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def toml_list(items):
    return "[" + ", ".join(json.dumps(i) for i in items) + "]"


def add_walk_obstacles(ws, some_member_dir):
    """Directories a full walk meets that are no members and must not stop the scan."""
    write(os.path.join(ws, "fixtures/broken/Cargo.toml"), BROKEN_MANIFEST)
    write(os.path.join(ws, "fixtures/broken/src/lib.rs"), "")
    write(os.path.join(ws, "fixtures/no-package/Cargo.toml"), '[workspace]\nmembers = ["x"]\n')
    write(os.path.join(ws, "fixtures/no-package/src/lib.rs"), "")
    write(os.path.join(ws, "fixtures/bad-dep/Cargo.toml"), '[package]\nname = "bad-dep"\n[dependencies]\nz = 3\n')
    write(os.path.join(ws, "fixtures/bad-dep/src/lib.rs"), "")
    write(os.path.join(ws, "nested-ws/Cargo.toml"), '[workspace]\nmembers = ["*"]\n')
    write(os.path.join(ws, "nested-ws/inner/Cargo.toml"), "not toml at all = = =\n")
    write(os.path.join(ws, "nested-ws/inner/src/main.rs"), "")
    # A build copy of a member, as `cargo package` or vendoring leaves it.
    shutil.copytree(some_member_dir, os.path.join(ws, "target/package", os.path.basename(some_member_dir)), symlinks=True)
    write(os.path.join(ws, "target/package/broken-0.1.0/Cargo.toml"), BROKEN_MANIFEST)
    write(os.path.join(ws, "target/package/broken-0.1.0/src/lib.rs"), "")
    os.makedirs(os.path.join(ws, "loops"), exist_ok=True)
    os.symlink("..", os.path.join(ws, "loops/up"))
    os.symlink("../fixtures/broken", os.path.join(ws, "loops/broken-link"))


def cargo_metadata(ws):
    cmd = ["cargo", "metadata", "--no-deps", "--offline", "--format-version", "1",
           "--manifest-path", os.path.join(ws, "Cargo.toml")]
    p = subprocess.run(cmd, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


_CARGO_BAD_MEMBER = re.compile(r"failed to (?:load|parse) manifest (?:for workspace member )?(?:at )?`([^`]+)`")


def load_with_cargo(ws, member_dirs, rejected_root):
    """Runs cargo metadata, moving out members it refuses until it accepts the rest.
    Returns (metadata, [(dir, reason)])."""
    dropped = []
    while True:
        rc, out, err = cargo_metadata(ws)
        if rc == 0:
            return json.loads(out), dropped
        bad = None
        for m in _CARGO_BAD_MEMBER.finditer(err):
            path = m.group(1)
            path = os.path.dirname(path) if path.endswith("Cargo.toml") else path
            path = os.path.realpath(path)
            if path in member_dirs:
                bad = path
                break
        if bad is None and "two packages named" in err:
            # A member's path dependency inside it is a member for Cargo too, and may
            # share its name with another copied crate: drop the member that holds it.
            for line in err.splitlines():
                if line.startswith("- "):
                    inner = os.path.realpath(os.path.dirname(line[2:].strip()))
                    outer = [d for d in member_dirs if inner.startswith(d + os.sep)]
                    if outer:
                        bad = outer[0]
                        break
        if bad is None:
            raise SystemExit(f"cargo metadata failed and no member to blame:\n{err}")
        reason = " | ".join(l.strip() for l in err.strip().splitlines() if l.strip() and not l.startswith("error: failed to load manifest for workspace member"))
        dropped.append((os.path.relpath(bad, ws), reason[:400]))
        os.makedirs(rejected_root, exist_ok=True)
        shutil.move(bad, os.path.join(rejected_root, f"{len(dropped)}-{os.path.basename(bad)}"))
        member_dirs.discard(bad)


def expected_graph(metadata):
    members = set(metadata["workspace_members"])
    packages = [p for p in metadata["packages"] if p["id"] in members]
    names = {p["name"] for p in packages}
    graph, dirs = {}, {}
    for p in packages:
        keys = {d.get("rename") or d["name"] for d in p["dependencies"] if d.get("kind") is None and d.get("target") is None}
        graph[p["name"]] = sorted(k for k in keys if k in names)
        dirs[p["name"]] = os.path.dirname(p["manifest_path"])
    return graph, dirs


def coverage(metadata):
    """How often the cases that the graph must leave out or key differently occur."""
    members = set(metadata["workspace_members"])
    packages = [p for p in metadata["packages"] if p["id"] in members]
    names = {p["name"] for p in packages}
    c = {"renamed edges": 0, "renames hiding a member": 0, "dev/build on members": 0, "target-specific on members": 0}
    for p in packages:
        for d in p["dependencies"]:
            key = d.get("rename") or d["name"]
            if d.get("kind") is not None:
                c["dev/build on members"] += key in names
            elif d.get("target") is not None:
                c["target-specific on members"] += key in names
            elif d.get("rename"):
                c["renamed edges"] += key in names
                c["renames hiding a member"] += key not in names and d["name"] in names
    return ", ".join(f"{k} {v}" for k, v in c.items())


def toml_graph(dirs, names):
    """The same graph from the manifests' [dependencies] keys as Python reads them."""
    out = {}
    for name, d in dirs.items():
        try:
            deps = read_toml(os.path.join(d, "Cargo.toml")).get("dependencies", {})
        except (OSError, tomllib.TOMLDecodeError) as e:
            out[name] = f"unreadable: {e}"
            continue
        out[name] = sorted(k for k in deps if k in names)
    return out


def candidate_names(ws):
    """Package names of every directory below the workspace with Cargo.toml and src/."""
    names = set()
    for root, dirs, files in os.walk(ws):
        if "Cargo.toml" in files and os.path.isdir(os.path.join(root, "src")):
            try:
                name = read_toml(os.path.join(root, "Cargo.toml"))["package"]["name"]
                if isinstance(name, str):
                    names.add(name)
            except (OSError, tomllib.TOMLDecodeError, KeyError, TypeError):
                pass
    return names


def program_graph(binary, ws, names):
    definition = {
        "layers": [],
        "packages": [{"name": n, "dependencies": [SENTINEL], "focus": None, "description": ""} for n in sorted(names)],
        "rules": [],
        "planned_packages": [],
        "domains": [],
        "rule_violations": [],
    }
    with open(os.path.join(ws, DEFINITION), "w", encoding="utf-8") as f:
        json.dump(definition, f, indent=2)
    env = dict(os.environ, DEV_MODE="1")
    p = subprocess.run([binary, "-d", ws, "validate"], capture_output=True, text=True, env=env)
    if p.returncode != 0:
        return None, p
    with open(os.path.join(ws, DEFINITION), encoding="utf-8") as f:
        stored = json.load(f)
    graph = {e["name"]: e["dependencies"] for e in stored["packages"] if e["dependencies"] != [SENTINEL]}
    return graph, p


def compare(layout, ws, binary, metadata, dropped, notes):
    expected, dirs = expected_graph(metadata)
    names = candidate_names(ws) | set(expected)
    actual, proc = program_graph(binary, ws, names)
    if actual is None:
        log(f"[{layout}] quillmark exited {proc.returncode}\n  stdout: {proc.stdout!r}\n  stderr: {proc.stderr!r}")
        return {"layout": layout, "members": len(expected), "edges": None, "bugs": [f"validate failed: {proc.stderr.strip()}"], "known": []}
    if proc.stdout != "\u2705 No rule violations found.\n" or proc.stderr:
        notes.append(f"[{layout}] unexpected output: stdout={proc.stdout!r} stderr={proc.stderr!r}")

    by_python = toml_graph(dirs, set(expected))
    no_src = {n for n, d in dirs.items() if not os.path.isdir(os.path.join(d, "src"))}
    bugs, known = [], []
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            if name in no_src:
                known.append(f"{name}: member without src/ directory (a package directory needs Cargo.toml and src/)")
            else:
                bugs.append(f"{name}: a Cargo member at {os.path.relpath(dirs[name], ws)}, no node of the program's graph")
            continue
        if name not in expected:
            bugs.append(f"{name}: a node of the program's graph, no Cargo member")
            continue
        if actual[name] == expected[name]:
            continue
        missing = sorted(set(expected[name]) - set(actual[name]))
        extra = sorted(set(actual[name]) - set(expected[name]))
        if not extra and missing and set(missing) <= no_src:
            known.append(f"{name}: edges to {missing} missing, their packages have no src/ directory")
        elif sorted(actual[name]) != actual[name] and set(actual[name]) == set(expected[name]):
            bugs.append(f"{name}: list not in ascending order: {actual[name]}")
        else:
            bugs.append(f"{name}: cargo {expected[name]} program {actual[name]} python {by_python.get(name)}"
                        f" (manifest {os.path.relpath(dirs[name], ws)}/Cargo.toml)")
    edges = sum(len(v) for v in expected.values())
    log(f"[{layout}] members: cargo {len(expected)}, program {len(actual)}; edges: cargo {edges}, "
        f"program {sum(len(v) for v in actual.values())}; members dropped for cargo: {len(dropped)}")
    log(f"[{layout}]   cases met: {coverage(metadata)}")
    for d, why in dropped:
        log(f"[{layout}]   dropped {d}: {why}")
    for k in known:
        log(f"[{layout}]   known difference: {k}")
    for b in bugs:
        log(f"[{layout}]   DISAGREEMENT: {b}")
    return {"layout": layout, "members": len(expected), "edges": edges, "bugs": bugs, "known": known}


def build_flat(ws, crates):
    """crates/<dir>; one member in a hidden directory, one a symbolic link to a
    directory outside the workspace."""
    member_dirs, rewritten = set(), 0
    for i, (name, src) in enumerate(crates):
        base = os.path.basename(src)
        if i == 1:
            dest = os.path.join(ws, "crates", "." + base)
        elif i == 2:
            dest = os.path.join(os.path.dirname(ws), "flat-linked", base)
            os.makedirs(os.path.join(ws, "crates"), exist_ok=True)
            os.symlink(dest, os.path.join(ws, "crates", base))
        else:
            dest = os.path.join(ws, "crates", base)
        rewritten += copy_crate(src, dest)
        member_dirs.add(os.path.realpath(dest))
    write(os.path.join(ws, "Cargo.toml"), '[workspace]\nresolver = "2"\nmembers = ["crates/*"]\n')
    return member_dirs, rewritten


def build_nested(ws, crates):
    """crates/<initial>/m_<dir>, found by a `**` pattern; one more member named
    explicitly outside that pattern (with a `.` component and a trailing slash);
    every 25th member excluded by its exact path."""
    member_dirs, rewritten, excluded, explicit = set(), 0, [], None
    for i, (name, src) in enumerate(crates):
        base = os.path.basename(src)
        if i == 0:
            rel = f"standalone/{base}"
            explicit = f"standalone/./{base}/"
        else:
            rel = f"crates/{base[0]}/m_{base}"
        dest = os.path.join(ws, rel)
        rewritten += copy_crate(src, dest)
        if i % 25 == 7:
            excluded.append(rel)
        else:
            member_dirs.add(os.path.realpath(dest))
    write(os.path.join(ws, "Cargo.toml"),
          '[workspace]\nresolver = "2"\n'
          f"members = {toml_list(['crates/**/m_*', explicit])}\n"
          f"exclude = {toml_list(excluded)}\n")
    return member_dirs, rewritten


def run_layout(layout, builder, binary, crates, tmp, notes):
    ws = os.path.join(tmp, layout)
    os.makedirs(ws)
    member_dirs, rewritten = builder(ws, crates)
    log(f"[{layout}] {len(member_dirs)} member directories, {rewritten} manifests without their [workspace] keys")
    metadata, dropped = load_with_cargo(ws, member_dirs, os.path.join(tmp, f"{layout}-rejected"))
    add_walk_obstacles(ws, sorted(member_dirs)[0])
    return compare(layout, ws, binary, metadata, dropped, notes)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("binary", help="path of the quillmark binary")
    ap.add_argument("--registry", default=REGISTRY, help="directory of crate sources (default %(default)s)")
    ap.add_argument("--limit", type=int, default=0, help="use only the first N package names")
    ap.add_argument("--keep", action="store_true", help="keep the temporary workspaces")
    args = ap.parse_args()

    binary = os.path.abspath(args.binary)
    if not os.path.isdir(args.registry):
        raise SystemExit(f"{args.registry} is missing: install some librust-*-dev packages first")
    if shutil.which("cargo") is None:
        raise SystemExit("cargo is not on PATH")
    crates, skipped = pick_crates(args.registry, args.limit)
    log(f"{len(crates)} package names from {args.registry}")
    for entry, why in skipped:
        log(f"  skipped {entry}: {why}")

    tmp = tempfile.mkdtemp(prefix="qm-realcode-")
    notes, results = [], []
    try:
        results.append(run_layout("flat", build_flat, binary, crates, tmp, notes))
        results.append(run_layout("nested", build_nested, binary, crates, tmp, notes))
    finally:
        if args.keep:
            log(f"workspaces kept in {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    for n in notes:
        log(n)
    bugs = sum(len(r["bugs"]) for r in results)
    for r in results:
        log(f"{r['layout']}: {r['members']} members, {r['edges']} edges, "
            f"{len(r['known'])} known differences, {len(r['bugs'])} disagreements")
    return 1 if bugs or notes else 0


if __name__ == "__main__":
    sys.exit(main())
