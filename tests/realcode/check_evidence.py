#!/usr/bin/env python3
"""Checks the evidence that `validate` gives for every violation on real crates.

Not part of CTest: it needs the Rust crate sources that Debian ships in `librust-*-dev`
packages (under /usr/share/cargo/registry).

    apt-get install -y librust-syn-dev librust-serde-dev librust-tokio-dev ...
    python3 tests/realcode/check_evidence.py build/release/quillmark

It copies one version of every crate into `crates/<name>` of a temporary workspace
(`members = ["crates/*"]`) whose definition puts every package into one layer without a
rule, so that every dependency between members is a violation. Then it runs `validate`
with QUILLMARK_EXPLAIN=never and =always and checks:

  - standard output and exit status are the same in both runs;
  - every violation has a block, in the order of the violations, with a manifest line
    whose text contains the dependency key;
  - every listed use points at a line of that package's sources that holds the crate's
    name in code at the given column.

It reports how many violations had uses and how many looked unused, and prints a sample
of both (with the lines of the unused ones' sources that mention the crate's name, if
any) for a check by hand. Exit status: 0 when every check held, 1 otherwise.
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_workspace_graph import REGISTRY, copy_crate, pick_crates, read_toml  # noqa: E402

DEFINITION = "architecture-def.json"
VIOLATION = re.compile(r"^Violation: (\S+) \(layer: .*\) -> (\S+) \(layer: .*\) is not allowed\.$")
LOCATION = re.compile(r"^  --> (.+?):(\d+):(\d+)  (.*)$")
MORE = re.compile(r"^  \.\.\. and (\d+) more uses?$")
UNUSED = re.compile(r"^  = no use of `([^`]+)` found: the dependency looks unused$")
MACROS = re.compile(r"^  = no direct use of `([^`]+)` found, but the package invokes macros from other crates .*$")
NOT_SEARCHED = re.compile(r"^  = no use of `([^`]+)` found in the files searched$")


def log(*parts):
    print(*parts, flush=True)


def run(binary, ws, mode):
    env = {k: v for k, v in os.environ.items() if k != "QUILLMARK_EXPLAIN"}
    env.update(DEV_MODE="1", QUILLMARK_EXPLAIN=mode)
    p = subprocess.run([binary, "-d", ws, "validate"], capture_output=True, env=env, timeout=3600)
    return p.returncode, p.stdout.decode("utf-8", "backslashreplace"), p.stderr.decode("utf-8", "backslashreplace")


def parse_blocks(stderr):
    """[{from, to, manifest, uses, more, unused}] from the `note: a -> b` blocks."""
    blocks = []
    for line in stderr.splitlines():
        if line.startswith("note: ") and " -> " in line and "`" not in line:
            a, b = line[len("note: "):].split(" -> ", 1)
            blocks.append({"from": a, "to": b, "manifest": None, "uses": [], "more": 0, "unused": None, "hint": None})
        elif blocks and (m := LOCATION.match(line)):
            location = (m.group(1), int(m.group(2)), int(m.group(3)), m.group(4))
            if m.group(1).endswith("Cargo.toml") and blocks[-1]["manifest"] is None and not blocks[-1]["uses"]:
                blocks[-1]["manifest"] = location
            else:
                blocks[-1]["uses"].append(location)
        elif blocks and (m := MORE.match(line)):
            blocks[-1]["more"] = int(m.group(1))
        elif blocks and (m := UNUSED.match(line)):
            blocks[-1]["unused"] = m.group(1)
            blocks[-1]["hint"] = "unused"
        elif blocks and (m := MACROS.match(line) or NOT_SEARCHED.match(line)):
            blocks[-1]["unused"] = m.group(1)
            blocks[-1]["hint"] = "macros" if line.startswith("  = no direct use") else "not searched"
    return blocks


def crate_name_at(ws, path, line, column):
    """The identifier at a 1-based line and column (in characters) of a file."""
    with open(os.path.join(ws, path), encoding="utf-8") as f:
        text = f.read().split("\n")[line - 1]
    rest = text[column - 1:]
    if rest.startswith("r#"):
        rest = rest[2:]
    m = re.match(r"[A-Za-z_][A-Za-z0-9_]*", rest)
    return m.group(0) if m else ""


def code_name(ws, block):
    """The name the depending package uses for the dependency, as Cargo defines it."""
    manifest = read_toml(os.path.join(ws, "crates", block["from"], "Cargo.toml"))
    entry = manifest.get("dependencies", {}).get(block["to"])
    if isinstance(entry, dict) and "package" in entry:
        return block["to"].replace("-", "_")
    target = read_toml(os.path.join(ws, "crates", block["to"], "Cargo.toml"))
    return target.get("lib", {}).get("name", block["to"]).replace("-", "_")


def mentions(ws, package, name, limit=3):
    """Lines of the package's .rs files that hold `name` as a word: what a reader checks by hand."""
    found = []
    word = re.compile(rf"\b{re.escape(name)}\b")
    root = os.path.join(ws, "crates", package)
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for fn in sorted(filenames):
            if not fn.endswith(".rs"):
                continue
            path = os.path.join(dirpath, fn)
            try:
                with open(path, encoding="utf-8") as f:
                    for number, text in enumerate(f, 1):
                        if word.search(text):
                            found.append(f"{os.path.relpath(path, ws)}:{number}: {text.strip()[:120]}")
                            if len(found) >= limit:
                                return found
            except (OSError, UnicodeDecodeError):
                continue
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--limit", type=int, default=0, help="use only the first N crates")
    parser.add_argument("--keep", action="store_true", help="keep the workspace")
    parser.add_argument("--sample", type=int, default=8)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    crates, skipped = pick_crates(REGISTRY, args.limit)
    tmp = tempfile.mkdtemp(prefix="qm-evidence-")
    ws = os.path.join(tmp, "ws")
    os.makedirs(os.path.join(ws, "crates"))
    names = []
    for name, src in crates:
        copy_crate(src, os.path.join(ws, "crates", name))
        names.append(name)
    with open(os.path.join(ws, "Cargo.toml"), "w") as f:
        f.write('[workspace]\nresolver = "2"\nmembers = ["crates/*"]\n')
    everything_forbidden = {
        "layers": [{"name": "All", "description": "", "packages": names}],
        "packages": [{"name": n, "dependencies": [], "focus": None, "description": ""} for n in names],
        "rules": [],
        "planned_packages": [],
        "domains": [],
        "rule_violations": [],
    }
    with open(os.path.join(ws, DEFINITION), "w") as f:
        json.dump(everything_forbidden, f)
    log(f"{len(names)} crates in {ws} ({len(skipped)} skipped)")

    problems = []
    never = run(binary, ws, "never")
    always = run(binary, ws, "always")
    if never[:2] != always[:2]:
        problems.append("standard output or exit status differ between QUILLMARK_EXPLAIN=never and =always")
    if never[2] != "":
        problems.append(f"standard error with never: {never[2][:400]!r}")
    violations = [VIOLATION.match(l).groups() for l in always[1].splitlines() if VIOLATION.match(l)]
    blocks = parse_blocks(always[2])
    if [(b["from"], b["to"]) for b in blocks] != violations:
        problems.append(f"{len(blocks)} blocks for {len(violations)} violations, or not in their order")

    with_uses, unused, checked_uses = [], [], 0
    for block in blocks:
        key = block["to"]
        if block["manifest"] is None:
            problems.append(f"{block['from']} -> {key}: no manifest line")
        elif key not in block["manifest"][3]:
            problems.append(f"{block['from']} -> {key}: manifest line without the key: {block['manifest']}")
        name = code_name(ws, block)
        for path, line, column, _ in block["uses"]:
            checked_uses += 1
            at = crate_name_at(ws, path, line, column)
            if at != name:
                problems.append(f"{block['from']} -> {key}: {path}:{line}:{column} holds `{at}`, not `{name}`")
        if block["uses"]:
            with_uses.append(block)
        else:
            unused.append(block)
            if block["unused"] != name:
                problems.append(f"{block['from']} -> {key}: unused hint names `{block['unused']}`, expected `{name}`")

    total_uses = sum(len(b["uses"]) + b["more"] for b in with_uses)
    hints = {kind: sum(1 for b in unused if b["hint"] == kind) for kind in ("unused", "macros", "not searched")}
    log(f"violations: {len(violations)}; with uses: {len(with_uses)} ({total_uses} uses, {checked_uses} listed "
        f"and checked); no use found: {len(unused)} (\"looks unused\": {hints['unused']}, macros may use it: "
        f"{hints['macros']}, not every file searched: {hints['not searched']})")
    rng = random.Random(13)
    log("\nsample of violations with uses:")
    for block in rng.sample(with_uses, min(args.sample, len(with_uses))):
        log(f"  {block['from']} -> {block['to']}: {block['manifest'][0]}:{block['manifest'][1]}  {block['manifest'][3]}")
        for use in block["uses"][:2]:
            log(f"      {use[0]}:{use[1]}:{use[2]}  {use[3][:100]}")
    log("\nviolations that looked unused, with the lines that mention the name as a word:")
    for block in unused:
        name = code_name(ws, block)
        seen = mentions(ws, block["from"], name)
        log(f"  {block['from']} -> {block['to']} (`{name}`, {block['hint']}): {len(seen)} mention(s)")
        for text in seen:
            log(f"      {text}")

    if problems:
        log(f"\n{len(problems)} problem(s):")
        for p in problems[:50]:
            log("  " + p)
    if args.keep:
        log(f"\nkept {ws}")
    else:
        shutil.rmtree(tmp)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
