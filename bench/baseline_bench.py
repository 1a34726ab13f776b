#!/usr/bin/env python3
"""What a baseline of accepted violations costs `validate`, and its workflow on a real size.

    python3 bench/baseline_bench.py [--binary build/bench/quillmark] [--crates 1000] [--runs 20]

Generates the 1,000-crate workspace of validate_bench.py twice (same seed, so the two trees are
identical) with a layered definition: crates c0000… in ten bands of equal size, each band allowed
to depend on every band below it but not on itself, so every dependency inside a band is a
violation (hundreds of them). One copy gets a baseline that accepts every violation.

First the workflow, checked step by step on the copy with the baseline (the script stops when a
step does not give the expected status and output):
  QUILLMARK_BASELINE=record validate   -> 0, "✅ No rule violations found."
  validate                              -> 0
  one violating dependency removed      -> 1, its stale line on standard error
  QUILLMARK_BASELINE=prune validate     -> 0, the entry gone from the file

Then the timing, side by side in the same run: `validate` with the baseline (status 0) against
`validate` without it (status 1, every violation printed), by hyperfine when installed, else in
interleaved rounds. The ratio should stay within noise of 1.

--json FILE also writes the figures (read by bench/run).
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from validate_bench import DEFINITION, generate_workspace  # noqa: E402

BASELINE = "architecture-baseline.json"
BANDS = 10
ALL_CLEAR = "\u2705 No rule violations found.\n"


def layered_definition(ws, names):
    size = -(-len(names) // BANDS)
    layers = [{"name": f"Band {b}", "description": "", "packages": names[b * size:(b + 1) * size]} for b in range(BANDS)]
    rules = [{"from": f"Band {b}", "to": f"Band {lower}"} for b in range(BANDS) for lower in range(b)]
    definition = {
        "layers": layers,
        "packages": [{"name": n, "dependencies": [], "focus": None, "description": ""} for n in names],
        "rules": rules,
        "planned_packages": [],
        "domains": [],
        "rule_violations": [],
    }
    with open(os.path.join(ws, DEFINITION), "w") as f:
        json.dump(definition, f, indent=2)


def validate(binary, ws, **env):
    p = subprocess.run([binary, "-d", ws, "validate"], capture_output=True, text=True,
                       env=dict(os.environ, DEV_MODE="1", QUILLMARK_EXPLAIN="never", **env))
    return p.returncode, p.stdout, p.stderr


def expect(step, got, status, stdout=None, stderr=None):
    ok = got[0] == status and (stdout is None or got[1] == stdout) and (stderr is None or got[2] == stderr)
    shown = got[1] if len(got[1]) < 300 else got[1][:300] + "…"
    print(f"  {step}: status {got[0]}, stdout {shown!r}, stderr {got[2]!r}", flush=True)
    if not ok:
        raise SystemExit(f"unexpected result at '{step}': wanted status {status}")


def remove_dependency(ws, source, target):
    path = os.path.join(ws, "crates", source, "Cargo.toml")
    with open(path) as f:
        lines = f.read().split("\n")
    # The first such line is the one under [dependencies]; a dev-dependency may follow.
    found = [i for i, line in enumerate(lines) if line.startswith(f"{target} = ")]
    if not found:
        raise SystemExit(f"{path} has no dependency line on {target}")
    kept = lines[:found[0]] + lines[found[0] + 1:]
    with open(path, "w") as f:
        f.write("\n".join(kept))


def workflow(binary, ws):
    print("workflow on the copy with the baseline:", flush=True)
    expect("record", validate(binary, ws, QUILLMARK_BASELINE="record"), 0, ALL_CLEAR, "")
    with open(os.path.join(ws, BASELINE)) as f:
        entries = json.load(f)["accepted"]
    with open(os.path.join(ws, DEFINITION)) as f:
        stored = json.load(f)["rule_violations"]
    print(f"  {len(stored)} violations stored, {len(entries)} entries recorded", flush=True)
    expect("validate", validate(binary, ws), 0, ALL_CLEAR, "")
    # A dependency declared by a manifest (not one the definition alone lists).
    entry = entries[len(entries) // 2]
    remove_dependency(ws, entry["from"], entry["to"])
    stale = (f"error: accepted violation `{entry['from']}` -> `{entry['to']}` no longer occurs; "
             f"remove it from {BASELINE}\n")
    expect(f"{entry['from']} -> {entry['to']} removed", validate(binary, ws), 1, ALL_CLEAR, stale)
    expect("prune", validate(binary, ws, QUILLMARK_BASELINE="prune"), 0, ALL_CLEAR, "")
    with open(os.path.join(ws, BASELINE)) as f:
        after = json.load(f)["accepted"]
    if len(after) != len(entries) - 1 or entry in after:
        raise SystemExit("prune did not remove exactly the stale entry")
    print(f"  prune left {len(after)} entries", flush=True)
    expect("validate", validate(binary, ws), 0, ALL_CLEAR, "")
    return len(stored), len(after)


def time_hyperfine(cmds, env, runs, warmup):
    out = tempfile.NamedTemporaryFile(suffix=".json", delete=False)
    out.close()
    # -i: without the baseline the run ends with status 1, as it should.
    argv = ["hyperfine", "-N", "-i", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
            "--export-json", out.name]
    for name, cmd in cmds.items():
        argv += ["-n", name, subprocess.list2cmdline(cmd)]
    p = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        raise SystemExit(f"hyperfine failed: {p.stderr}")
    with open(out.name) as f:
        data = json.load(f)
    os.unlink(out.name)
    return {r["command"]: r["times"] for r in data["results"]}


def time_interleaved(cmds, env, runs, warmup):
    times = {name: [] for name in cmds}
    for r in range(warmup + runs):
        order = list(cmds)
        random.shuffle(order)
        for name in order:
            start = time.perf_counter()
            subprocess.run(cmds[name], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if r >= warmup:
                times[name].append(time.perf_counter() - start)
    return times


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="validate with a baseline of all violations against without")
    ap.add_argument("--binary", default=os.path.join(os.path.dirname(here), "build", "bench", "quillmark"))
    ap.add_argument("--crates", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--warmup", type=int, default=3)
    ap.add_argument("--no-hyperfine", action="store_true")
    ap.add_argument("--json", metavar="FILE")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        raise SystemExit(f"no binary at {binary}: cmake --preset bench && cmake --build build/bench")

    root = tempfile.mkdtemp(prefix="qm-baseline-bench-")
    try:
        plain, accepted = os.path.join(root, "plain"), os.path.join(root, "accepted")
        for ws in (plain, accepted):
            names = generate_workspace(ws, args.crates, seed=1)
            layered_definition(ws, names)
        violations, entries = workflow(binary, accepted)
        # Both trees in the same state: the workflow removed one dependency from one copy.
        shutil.rmtree(plain)
        shutil.copytree(accepted, plain)
        os.unlink(os.path.join(plain, BASELINE))
        status = validate(binary, plain)[0]
        if status != 1:
            raise SystemExit(f"validate without the baseline: status {status}, wanted 1")

        env = dict(os.environ, DEV_MODE="1", QUILLMARK_EXPLAIN="never")
        cmds = {"without": [binary, "-d", plain, "validate"], "with": [binary, "-d", accepted, "validate"]}
        use_hyperfine = shutil.which("hyperfine") is not None and not args.no_hyperfine
        times = (time_hyperfine if use_hyperfine else time_interleaved)(cmds, env, args.runs, args.warmup)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    med = {k: statistics.median(v) for k, v in times.items()}
    ratio = med["with"] / med["without"]
    timer = f"hyperfine, {args.runs} runs each" if use_hyperfine else f"interleaved, {args.runs} rounds"
    print(f"\n{args.crates} crates, {violations - 1} violations, {entries} accepted ({timer})")
    print(f"median wall time: with the baseline {med['with'] * 1e3:.1f} ms, without {med['without'] * 1e3:.1f} ms, "
          f"ratio {ratio:.3f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"crates": args.crates, "violations": violations - 1, "entries": entries, "runs": args.runs,
                       "timer": "hyperfine" if use_hyperfine else "interleaved", "median": med, "ratio": ratio,
                       "times": times}, f, indent=2)
            f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
