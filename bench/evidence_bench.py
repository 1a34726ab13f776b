#!/usr/bin/env python3
"""What the evidence of violations costs: `quillmark validate` with QUILLMARK_EXPLAIN=always
on a generated 1,000-crate workspace whose definition forbids every dependency, against the
same command on the same workspace with a definition that allows every dependency.

Both definitions put every package into one layer; the allowing one adds the rule from that
layer to itself. Both runs explain (the warnings are the same, none), so the difference is
the evidence: per violation the manifest line and the uses in the depending package's
sources. A third command, forbidding everything with QUILLMARK_EXPLAIN=never, shows the
check without explanations.

Each crate has a few source files that use some of their dependencies (`use` items,
qualified paths in bodies) and mention others only in strings and comments.

Timing uses hyperfine when it is installed (`--runs` runs per command after a warm-up),
otherwise interleaved rounds timed here.

A second comparison takes one member whose single source file (8 MiB by default) names 30
violated crates throughout: `validate` explaining against the same command with
QUILLMARK_EXPLAIN=never. Its goal is at most 3 x the time without explanations plus 0.5 s:
the file is read once and tokenised once for all of the names.

--json FILE also writes the figures there (read by bench/run).
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DEFINITION = "architecture-def.json"


def generate_workspace(ws, crates, seed):
    """The workspace; returns the number of dependencies between members."""
    rng = random.Random(seed)
    names = [f"c{i:04d}" for i in range(crates)]
    edges = 0
    for i, name in enumerate(names):
        d = os.path.join(ws, "crates", name)
        os.makedirs(os.path.join(d, "src", "parts"))
        deps = sorted(rng.sample(names[:i], min(i, rng.randint(0, 6))))
        edges += len(deps)
        lines = ["[package]", f'name = "{name}"', 'version = "0.1.0"', 'edition = "2021"', "", "[dependencies]"]
        lines += [f'{dep} = {{ path = "../{dep}" }}' for dep in deps]
        lines.append('serde = { version = "1", features = ["derive"] }')
        with open(os.path.join(d, "Cargo.toml"), "w") as f:
            f.write("\n".join(lines) + "\n")
        used = [dep for dep in deps if rng.random() < 0.85]
        lib = [f"use {dep}::Item{j};" for j, dep in enumerate(used[:3])]
        lib += ["use std::collections::HashMap;", "mod parts;", ""]
        for k in range(20):
            lib.append(f"pub fn f{k}(x: u32) -> u32 {{")
            lib.append(f'    let text = "{rng.choice(deps) if deps else "none"}::in_a_string";')
            for dep in used[k % max(1, len(used)):][:2]:
                lib.append(f"    let _ = {dep}::call(x);")
            lib.append("    x + 1 // a comment that names serde::de")
            lib.append("}")
        with open(os.path.join(d, "src", "lib.rs"), "w") as f:
            f.write("\n".join(lib) + "\n")
        with open(os.path.join(d, "src", "parts.rs"), "w") as f:
            f.write("pub mod inner;\n")
        part = [f"use {{{', '.join(f'{dep}::Other' for dep in used[3:5])}}};" if used[3:5] else ""]
        part += [f"pub fn g{k}() -> usize {{ {k} }}" for k in range(40)]
        with open(os.path.join(d, "src", "parts", "inner.rs"), "w") as f:
            f.write("\n".join(part) + "\n")
    with open(os.path.join(ws, "Cargo.toml"), "w") as f:
        f.write('[workspace]\nresolver = "2"\nmembers = ["crates/*"]\n')
    return names, edges


def generate_big_file_workspace(ws, crates, megabytes):
    """One member `app` whose only source names `crates` violated crates all over; returns them."""
    names = [f"dep{i:02d}" for i in range(crates)]
    app = os.path.join(ws, "app")
    os.makedirs(os.path.join(app, "src"))
    manifest = ['[package]', 'name = "app"', 'version = "0.1.0"', "", "[dependencies]"]
    manifest += [f'{n} = {{ path = "../{n}" }}' for n in names]
    with open(os.path.join(app, "Cargo.toml"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    block = "".join(
        f"pub fn f{i}(x: u32) -> u32 {{\n    let s = \"{n}::in_a_string\"; // {n} in a comment\n"
        f"    {n}::call(x) + other::value(x)\n}}\n"
        for i, n in enumerate(names)
    )
    rounds = megabytes * 2**20 // len(block)
    with open(os.path.join(app, "src", "lib.rs"), "w") as f:
        f.write("".join(block.replace("pub fn f", f"pub fn r{r}_f") for r in range(rounds)))
    for n in names:
        os.makedirs(os.path.join(ws, n, "src"))
        with open(os.path.join(ws, n, "Cargo.toml"), "w") as f:
            f.write(f'[package]\nname = "{n}"\nversion = "0.1.0"\n')
        with open(os.path.join(ws, n, "src", "lib.rs"), "w") as f:
            f.write("pub fn call(x: u32) -> u32 { x }\n")
    with open(os.path.join(ws, "Cargo.toml"), "w") as f:
        f.write('[workspace]\nresolver = "2"\nmembers = ["app", "dep*"]\n')
    definition = {
        "layers": [{"name": "App", "description": "", "packages": ["app"]},
                   {"name": "Deps", "description": "", "packages": names}],
        "packages": [{"name": n, "dependencies": [], "focus": None, "description": ""} for n in ["app"] + names],
        "rules": [], "planned_packages": [], "domains": [], "rule_violations": [],
    }
    with open(os.path.join(ws, DEFINITION), "w") as f:
        json.dump(definition, f)
    return names


def big_file(binary, tmp, crates, megabytes, runs):
    """Explaining against not explaining on the one-big-file workspace: the medians in seconds."""
    ws = os.path.join(tmp, "big-file")
    names = generate_big_file_workspace(ws, crates, megabytes)
    status, out, err = run_once(binary, ws, "always")
    notes = err.count(b"note: app -> ")
    if status != 1 or notes != len(names) or b"looks unused" in err:
        sys.exit(f"unexpected big-file run: status {status}, {notes} notes for {len(names)} violations")
    env_prefix = "env DEV_MODE=1 QUILLMARK_EXPLAIN="
    commands = [
        ("big file, always", f"{env_prefix}always {binary} -d {ws} validate"),
        ("big file, never", f"{env_prefix}never {binary} -d {ws} validate"),
    ]
    if shutil.which("hyperfine"):
        return time_with_hyperfine(commands, runs, os.path.join(tmp, "hyperfine-big.json"))
    return time_interleaved(commands, runs)


def write_definition(ws, names, allow):
    definition = {
        "layers": [{"name": "All", "description": "", "packages": names}],
        "packages": [{"name": n, "dependencies": [], "focus": None, "description": ""} for n in names],
        "rules": [{"from": "All", "to": "All"}] if allow else [],
        "planned_packages": [],
        "domains": [],
        "rule_violations": [],
    }
    with open(os.path.join(ws, DEFINITION), "w") as f:
        json.dump(definition, f)


def run_once(binary, ws, explain):
    env = dict(os.environ, DEV_MODE="1", QUILLMARK_EXPLAIN=explain)
    p = subprocess.run([binary, "-d", ws, "validate"], env=env, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def time_with_hyperfine(commands, runs, export):
    # Violations end with status 1, which is what is measured: -i keeps hyperfine going.
    argv = ["hyperfine", "-i", "--warmup", "2", "--runs", str(runs), "--export-json", export, "-N"]
    for name, cmd in commands:
        argv += ["-n", name, cmd]
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    with open(export) as f:
        results = json.load(f)["results"]
    return {r["command"]: statistics.median(r["times"]) for r in results}


def time_interleaved(commands, runs):
    times = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, cmd in commands:
            start = time.perf_counter()
            subprocess.run(cmd, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(values) for name, values in times.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--crates", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--big-file-mb", type=int, default=8)
    parser.add_argument("--big-file-crates", type=int, default=30)
    parser.add_argument("--json")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    tmp = tempfile.mkdtemp(prefix="qm-evidence-bench-")
    try:
        forbid = os.path.join(tmp, "forbid")
        names, edges = generate_workspace(forbid, args.crates, args.seed)
        allow = os.path.join(tmp, "allow")
        shutil.copytree(forbid, allow)
        write_definition(forbid, names, allow=False)
        write_definition(allow, names, allow=True)

        status, out, err = run_once(binary, forbid, "always")
        violations = out.count(b"\nViolation: ")
        notes = err.count(b"\nnote: ") + err.startswith(b"note: ")
        unused = err.count(b"the dependency looks unused")
        status_allow, out_allow, err_allow = run_once(binary, allow, "always")
        if status != 1 or violations != edges or notes != edges or status_allow != 0 or err_allow:
            sys.exit(f"unexpected runs: status {status}, {violations} violations and {notes} notes for {edges} "
                     f"edges; allowing run: status {status_allow}, stderr {err_allow[:200]!r}")
        print(f"{args.crates} crates, {edges} dependencies between them: {violations} violations "
              f"({unused} looked unused), {len(err)} bytes of evidence")

        env_prefix = "env DEV_MODE=1 QUILLMARK_EXPLAIN="
        commands = [
            ("forbid-all, always", f"{env_prefix}always {binary} -d {forbid} validate"),
            ("allow-all, always", f"{env_prefix}always {binary} -d {allow} validate"),
            ("forbid-all, never", f"{env_prefix}never {binary} -d {forbid} validate"),
        ]
        if shutil.which("hyperfine"):
            medians = time_with_hyperfine(commands, args.runs, os.path.join(tmp, "hyperfine.json"))
            tool = "hyperfine"
        else:
            medians = time_interleaved(commands, args.runs)
            tool = "interleaved rounds"
        big = big_file(binary, tmp, args.big_file_crates, args.big_file_mb, max(3, args.runs // 3))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    with_evidence = medians["forbid-all, always"]
    baseline = medians["allow-all, always"]
    without = medians["forbid-all, never"]
    per_violation = (with_evidence - baseline) / violations
    print(f"median wall time ({tool}, {args.runs} runs):")
    for name, _ in commands:
        print(f"  {name:20s} {medians[name] * 1000:8.1f} ms")
    print(f"ratio forbid-all/allow-all (both explaining): {with_evidence / baseline:.2f}")
    print(f"evidence per violation: {per_violation * 1e6:.1f} µs")
    big_always, big_never = big["big file, always"], big["big file, never"]
    big_goal = 3 * big_never + 0.5
    print(f"one {args.big_file_mb} MiB file naming {args.big_file_crates} violated crates: explaining "
          f"{big_always * 1000:.1f} ms, not explaining {big_never * 1000:.1f} ms, ratio {big_always / big_never:.2f} "
          f"(goal: at most 3 x + 0.5 s = {big_goal * 1000:.1f} ms: {'met' if big_always <= big_goal else 'missed'})")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(
                {
                    "crates": args.crates,
                    "violations": violations,
                    "unused": unused,
                    "runs": args.runs,
                    "tool": tool,
                    "forbid_always_s": with_evidence,
                    "allow_always_s": baseline,
                    "forbid_never_s": without,
                    "ratio": with_evidence / baseline,
                    "per_violation_s": per_violation,
                    "big_file": {
                        "megabytes": args.big_file_mb,
                        "crates": args.big_file_crates,
                        "always_s": big_always,
                        "never_s": big_never,
                        "ratio": big_always / big_never,
                        "goal_s": big_goal,
                        "met": big_always <= big_goal,
                    },
                },
                f,
                indent=2,
            )


if __name__ == "__main__":
    main()
