#!/usr/bin/env python3
"""Whole-process benchmark of `quillmark validate` on a generated 1,000-crate workspace.

Baselines measured in the same run, on the same tree, with a warm page cache:
  cargo metadata --no-deps --offline   Cargo's own reading of the workspace
  find WS -type d                      a plain walk of the directory tree

Two trees: the clean workspace, then the same workspace with a build directory of
200,000 files under target/ (a full walk meets them; Cargo does not look there).

Timing uses hyperfine when it is installed (`--runs` runs per command after a
warm-up), otherwise interleaved rounds of the three commands timed here. Peak
memory is the largest resident set of the measured processes, as GNU time reports it.

Goals (checked at the end, the exit status stays 0 unless --strict is given):
  validate <= 0.25 x cargo on the clean tree, <= 0.75 x cargo with target/,
  validate <= 1.25 x find with target/, peak RSS of validate < 32 MiB.

--json FILE also writes the figures and goals there (read by bench/run).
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
MIB = 1024 * 1024


def generate_workspace(ws, crates, seed):
    rng = random.Random(seed)
    names = [f"c{i:04d}" for i in range(crates)]
    for i, name in enumerate(names):
        d = os.path.join(ws, "crates", name)
        os.makedirs(os.path.join(d, "src"))
        lines = [
            "[package]",
            f'name = "{name}"',
            'version = "0.1.0"',
            'edition = "2021"',
            "",
            "[dependencies]",
        ]
        # Only on lower-numbered crates, so the graph is acyclic as Cargo wants it.
        for dep in sorted(rng.sample(names[:i], min(i, rng.randint(0, 5)))):
            lines.append(f'{dep} = {{ path = "../{dep}" }}')
        if rng.random() < 0.3:
            lines.append('serde = { version = "1", features = ["derive"] }')
        if rng.random() < 0.2:
            lines.append('log = "0.4"')
        lines.append("")
        lines.append("[dev-dependencies]")
        if i > 0 and rng.random() < 0.5:
            dep = names[rng.randrange(i)]
            lines.append(f'{dep} = {{ path = "../{dep}" }}')
        if rng.random() < 0.3:
            lines.append('proptest = "1"')
        with open(os.path.join(d, "Cargo.toml"), "w") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(d, "src", "lib.rs"), "w") as f:
            f.write(f"//! Crate {name}.\npub fn id() -> u32 {{ {i} }}\n")
    with open(os.path.join(ws, "Cargo.toml"), "w") as f:
        f.write('[workspace]\nresolver = "2"\nmembers = ["crates/*"]\n')
    write_definition(ws, names)
    return names


def write_definition(ws, names):
    """Every member listed, so the sync after the scan fills real lists."""
    definition = {
        "layers": [],
        "packages": [{"name": n, "dependencies": [], "focus": None, "description": ""} for n in names],
        "rules": [],
        "planned_packages": [],
        "domains": [],
        "rule_violations": [],
    }
    with open(os.path.join(ws, DEFINITION), "w") as f:
        json.dump(definition, f, indent=2)


def generate_target(ws, dirs, files_per_dir):
    payload = b"\0" * 64
    for i in range(dirs):
        d = os.path.join(ws, "target", "debug", ("build", "deps", ".fingerprint")[i % 3], f"unit-{i:05d}")
        os.makedirs(d)
        for j in range(files_per_dir):
            with open(os.path.join(d, f"f{j:03d}.o"), "wb") as f:
                f.write(payload)


def commands(binary, ws):
    return {
        "validate": [binary, "-d", ws, "validate"],
        "cargo": ["cargo", "metadata", "--no-deps", "--offline", "--format-version", "1",
                  "--manifest-path", os.path.join(ws, "Cargo.toml")],
        "find": ["find", ws, "-type", "d"],
    }


def run_once(cmd, env):
    """(wall seconds, peak RSS bytes) of one run; a failing run ends the benchmark."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            err.seek(0)
            raise SystemExit(f"{cmd[0]} exited {p.returncode}: {err.read().decode(errors='replace')}")
    return elapsed, usage.ru_maxrss * 1024


def time_with_hyperfine(cmds, env, runs, warmup):
    out = tempfile.NamedTemporaryFile(suffix=".json", delete=False)
    out.close()
    argv = ["hyperfine", "-N", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
            "--export-json", out.name]
    for name, cmd in cmds.items():
        argv += ["-n", name, subprocess.list2cmdline(cmd)]
    p = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        raise SystemExit(f"hyperfine failed: {p.stderr}")
    if "outliers" in p.stderr:
        print("  (hyperfine saw statistical outliers: the machine was not quiet)", flush=True)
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
            t, _ = run_once(cmds[name], env)
            if r >= warmup:
                times[name].append(t)
    return times


def peak_rss_once(cmd, env):
    """Peak RSS bytes of one run, taken by GNU time. wait4() on a child of this script
    would not do: the high-water mark survives exec, so a child forked from Python
    reports at least Python's own size."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *cmd], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(report.read().split()[-1]) * 1024


def peak_rss(cmds, env, runs):
    return {name: max(peak_rss_once(cmd, env) for _ in range(runs)) for name, cmd in cmds.items()}


def measure(label, binary, ws, env, args, use_hyperfine):
    cmds = commands(binary, ws)
    # One run each first: fails early and leaves the definition in its steady state.
    for cmd in cmds.values():
        run_once(cmd, env)
    timer = time_with_hyperfine if use_hyperfine else time_interleaved
    times = timer(cmds, env, args.runs, args.warmup)
    rss = peak_rss({k: cmds[k] for k in ("validate", "cargo")}, env, 3)
    med = {k: statistics.median(v) for k, v in times.items()}
    return {"label": label, "median": med, "min": {k: min(v) for k, v in times.items()}, "rss": rss}


def count_entries(ws):
    dirs = files = 0
    for _, ds, fs in os.walk(ws):
        dirs += len(ds)
        files += len(fs)
    return dirs, files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_binary = os.path.join(os.path.dirname(here), "build", "bench", "quillmark")
    ap = argparse.ArgumentParser(description="validate against cargo metadata and find")
    ap.add_argument("--binary", default=default_binary, help="quillmark binary (default %(default)s)")
    ap.add_argument("--crates", type=int, default=1000)
    ap.add_argument("--target-dirs", type=int, default=2000)
    ap.add_argument("--files-per-dir", type=int, default=100)
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--warmup", type=int, default=3)
    ap.add_argument("--no-hyperfine", action="store_true", help="time here even when hyperfine is installed")
    ap.add_argument("--workdir", help="where to generate the workspace (default: a new temporary directory)")
    ap.add_argument("--keep", action="store_true", help="keep the generated workspace")
    ap.add_argument("--strict", action="store_true", help="exit 1 when a goal is missed")
    ap.add_argument("--json", metavar="FILE", help="also write the figures and goals to FILE as JSON")
    args = ap.parse_args()

    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        raise SystemExit(f"no binary at {binary}: cmake --preset bench && cmake --build build/bench")
    for tool in ("cargo", "find"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is not on PATH")
    use_hyperfine = shutil.which("hyperfine") is not None and not args.no_hyperfine
    env = dict(os.environ, DEV_MODE="1")

    root = tempfile.mkdtemp(prefix="qm-bench-", dir=args.workdir)
    ws = os.path.join(root, "ws")
    try:
        t0 = time.perf_counter()
        names = generate_workspace(ws, args.crates, seed=1)
        print(f"workspace: {len(names)} crates in {ws} ({time.perf_counter() - t0:.1f} s)", flush=True)
        results = [measure("clean", binary, ws, env, args, use_hyperfine)]
        t0 = time.perf_counter()
        generate_target(ws, args.target_dirs, args.files_per_dir)
        d, f = count_entries(ws)
        print(f"target/: {args.target_dirs} x {args.files_per_dir} files; tree now {d} directories, "
              f"{f} files ({time.perf_counter() - t0:.1f} s)", flush=True)
        results.append(measure("target/", binary, ws, env, args, use_hyperfine))
    finally:
        if args.keep:
            print(f"kept {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)

    timer = f"hyperfine, {args.runs} runs each" if use_hyperfine else f"interleaved, {args.runs} rounds"
    print(f"\nmedian wall time ({timer}; min in brackets)")
    print(f"{'tree':<9}{'validate':>18}{'cargo metadata':>18}{'find -type d':>18}{'val/cargo':>11}{'val/find':>10}")
    for r in results:
        m, lo = r["median"], r["min"]
        cells = "".join(f"{m[k] * 1e3:>9.1f} ms ({lo[k] * 1e3:5.1f})" for k in ("validate", "cargo", "find"))
        print(f"{r['label']:<9}{cells}{m['validate'] / m['cargo']:>11.3f}{m['validate'] / m['find']:>10.3f}")
    print("\npeak RSS (max of 3 runs)")
    for r in results:
        print(f"{r['label']:<9}validate {r['rss']['validate'] / MIB:6.1f} MiB   cargo metadata {r['rss']['cargo'] / MIB:6.1f} MiB")

    clean, target = results
    goals = [
        ("validate <= 0.25 x cargo, clean tree", clean["median"]["validate"] / clean["median"]["cargo"], 0.25),
        ("validate <= 0.75 x cargo, with target/", target["median"]["validate"] / target["median"]["cargo"], 0.75),
        ("validate <= 1.25 x find, with target/", target["median"]["validate"] / target["median"]["find"], 1.25),
        ("validate peak RSS < 32 MiB", max(r["rss"]["validate"] for r in results) / MIB, 32),
    ]
    print("\ngoals")
    missed = 0
    verdicts = []
    for text, value, limit in goals:
        ok = value < limit if "RSS" in text else value <= limit
        missed += not ok
        verdicts.append({"goal": text, "value": value, "limit": limit, "met": ok})
        print(f"  {'met   ' if ok else 'MISSED'} {text}: {value:.3f}")
    if args.json:
        report = {
            "binary": binary,
            "crates": args.crates,
            "target_dirs": args.target_dirs,
            "files_per_dir": args.files_per_dir,
            "runs": args.runs,
            "timer": "hyperfine" if use_hyperfine else "interleaved",
            "units": "times in seconds, rss in bytes",
            "trees": results,
            "goals": verdicts,
        }
        with open(args.json, "w") as f:
            json.dump(report, f, indent=2)
            f.write("\n")
    return 1 if missed and args.strict else 0


if __name__ == "__main__":
    sys.exit(main())
