#!/usr/bin/env python3
"""The current build against an earlier one, side by side in the same run: did a change slow anything?

  python3 bench/compare_bench.py --baseline OLD/build/bench/quillmark [--binary build/bench/quillmark]
                                 [--report bench/REPORT.md] [--json FILE]

Both binaries work on identical copies of the same generated workspaces (each binary its own copy,
since `validate` and some requests rewrite the definition):

- `validate` on the 1,000-crate workspace of validate_bench.py (every member listed, no layers:
  status 0), with and without a target/ tree (--target-dirs directories of 50 files);
- `validate` with QUILLMARK_EXPLAIN=always on the workspace of evidence_bench.py whose definition
  forbids every dependency (some 3,000 violations, each with its evidence: status 1);
- the server: `GET /index.html`, `/api/architecture`, `/api/dependency-graph` and `/api/validations`
  on the 1,000-crate workspace, --requests sequential requests of each per round.

The commands run in interleaved rounds, the order of the two binaries drawn anew each round, so that
both see the same load on a shared machine; the servers one after the other, a fresh one per round,
alternating which goes first. Prints the median of each and the ratio current / baseline.
--report writes the figures as a section of the report (bench/run keeps it). Port 5065 is fixed: run
this in a network namespace of its own (`unshare -n`, or `nsrun NAME`). The baseline is any earlier
build, e.g. `git archive <commit> | tar -x -C /tmp/old`, then `cmake --preset bench` and
`cmake --build build/bench --target quillmark` there.
"""

import argparse
import datetime
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import evidence_bench  # noqa: E402
import qmserver  # noqa: E402
import qmtest  # noqa: E402
import validate_bench  # noqa: E402

# A ratio of medians beyond this on a shared two-core machine is taken for a change, not noise.
NOISE = 1.10
ENDPOINTS = ("/index.html", "/api/architecture", "/api/dependency-graph", "/api/validations")


def run(binary, ws, explain, expected):
    env = dict(os.environ, DEV_MODE="1", QUILLMARK_EXPLAIN=explain)
    start = time.perf_counter()
    p = subprocess.Popen([binary, "-d", ws, "validate"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, wait_status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(wait_status)
    if p.returncode != expected:
        sys.exit(f"{binary} -d {ws} validate: status {p.returncode}, expected {expected}")
    return elapsed, usage.ru_utime + usage.ru_stime


def cli_rounds(binaries, cases, rounds, rng):
    """{case: {which: [(wall, cpu) seconds]}}, interleaved: every round runs each case under both binaries."""
    times = {name: {which: [] for which in binaries} for name, *_ in cases}
    for _ in range(rounds):
        for name, dirs, explain, expected in cases:
            order = list(binaries)
            rng.shuffle(order)
            for which in order:
                times[name][which].append(run(binaries[which], dirs[which], explain, expected))
    return times


def server_rounds(binaries, dirs, rounds, requests):
    times = {path: {which: [] for which in binaries} for path in ENDPOINTS}
    for r in range(rounds):
        order = list(binaries) if r % 2 == 0 else list(reversed(list(binaries)))
        for which in order:
            qmtest.BIN = binaries[which]
            with qmserver.UiServer(dirs[which]):
                conn = qmserver.connection(timeout=120)
                for path in ENDPOINTS:  # warm the page cache and the server's threads
                    conn.request("GET", path)
                    conn.getresponse().read()
                for path in ENDPOINTS:
                    for _ in range(requests):
                        start = time.perf_counter()
                        conn.request("GET", path)
                        response = conn.getresponse()
                        response.read()
                        times[path][which].append(time.perf_counter() - start)
                        if response.status != 200:
                            sys.exit(f"{which}: GET {path}: status {response.status}")
                conn.close()
    return times


def section(rows, args, started, load_before):
    lines = ["<!-- compare: begin -->", "## The current build against an earlier one", "",
             f"- Date: {started:%Y-%m-%d %H:%M %Z}; load average (1, 5, 15 min) {load_before} at the start, "
             f"{load()} at the end (2 CPUs shared with other work)",
             f"- Baseline: `{args.baseline_label or args.baseline}`; current: `{args.label or args.binary}`",
             f"- `validate`: {args.rounds} interleaved rounds, the binaries' order drawn each round; server: "
             f"{args.server_rounds} rounds of a fresh server per binary, {args.requests} sequential requests per "
             "endpoint each", "",
             "| What is measured | Baseline | Current | Ratio | Within noise (≤ 1.10) |", "|---|---:|---:|---:|---|"]
    for r in rows:
        lines.append(f"| {r['what']} | {r['baseline'] * 1e3:,.1f} ms | {r['current'] * 1e3:,.1f} ms | "
                     f"{r['ratio']:.2f} | {'yes' if r['ratio'] <= NOISE else 'no'} |")
    lines += ["", "Medians; ratio current / baseline (lower is better). Command: "
              "`python3 bench/compare_bench.py --baseline OLD/build/bench/quillmark` in a network namespace of its own.",
              "<!-- compare: end -->"]
    return "\n".join(lines)


def write_section(path, text):
    try:
        with open(path) as f:
            report = f.read()
    except FileNotFoundError:
        report = ""
    pattern = re.compile(r"<!-- compare: begin -->.*?<!-- compare: end -->", re.S)
    report = pattern.sub(lambda _: text, report) if pattern.search(report) else report.rstrip("\n") + "\n\n" + text
    with open(path, "w") as f:
        f.write(report.rstrip("\n") + "\n")


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--baseline", required=True, help="the earlier build's quillmark")
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "bench", "quillmark"))
    parser.add_argument("--baseline-label", help="how the report names the baseline (default: its path)")
    parser.add_argument("--label", help="how the report names the current build (default: its path)")
    parser.add_argument("--crates", type=int, default=1000)
    parser.add_argument("--target-dirs", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--server-rounds", type=int, default=8)
    parser.add_argument("--requests", type=int, default=10)
    parser.add_argument("--seed", type=int, default=19)
    parser.add_argument("--report")
    parser.add_argument("--json")
    args = parser.parse_args()
    binaries = {"baseline": os.path.abspath(args.baseline), "current": os.path.abspath(args.binary)}
    started = datetime.datetime.now().astimezone()
    load_before = load()
    rng = random.Random(args.seed)

    tmp = tempfile.mkdtemp(prefix="qm-compare-bench-")
    try:
        plain = {which: os.path.join(tmp, f"plain-{which}") for which in binaries}
        target = {which: os.path.join(tmp, f"target-{which}") for which in binaries}
        forbid = {which: os.path.join(tmp, f"forbid-{which}") for which in binaries}
        validate_bench.generate_workspace(plain["baseline"], args.crates, seed=args.seed)
        shutil.copytree(plain["baseline"], target["baseline"])
        validate_bench.generate_target(target["baseline"], args.target_dirs, 50)
        names, _ = evidence_bench.generate_workspace(forbid["baseline"], args.crates, seed=args.seed)
        evidence_bench.write_definition(forbid["baseline"], names, allow=False)
        for tree in (plain, target, forbid):
            shutil.copytree(tree["baseline"], tree["current"], symlinks=True)
        cases = [
            (f"`validate`, {args.crates:,} crates, clean tree", plain, "never", 0),
            (f"`validate`, {args.crates:,} crates + target/ of {args.target_dirs:,} × 50 files", target, "never", 0),
            (f"`validate` explaining every violation ({args.crates:,} crates, every dependency forbidden)", forbid,
             "always", 1),
        ]
        for _, dirs, explain, expected in cases:  # the first sync of each definition, outside the timing
            for which in binaries:
                run(binaries[which], dirs[which], explain, expected)
        cli = cli_rounds(binaries, cases, args.rounds, rng)
        server = server_rounds(binaries, plain, args.server_rounds, args.requests)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    rows = []

    def add(what, samples):
        old, new = statistics.median(samples["baseline"]), statistics.median(samples["current"])
        rows.append({"what": what, "baseline": old, "current": new, "ratio": new / old})

    for name, samples in cli.items():
        add(f"{name}, wall time", {which: [wall for wall, _ in s] for which, s in samples.items()})
        add(f"{name}, CPU time (user + system)", {which: [cpu for _, cpu in s] for which, s in samples.items()})
    for path, samples in server.items():
        add(f"`GET {path}` on {args.crates:,} crates, latency", samples)
    print(f"{'':90s} {'baseline':>10s} {'current':>10s}  ratio")
    for r in rows:
        print(f"{r['what'][:90]:90s} {r['baseline'] * 1e3:8.1f}ms {r['current'] * 1e3:8.1f}ms  {r['ratio']:.2f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=2)
    if args.report:
        write_section(args.report, section(rows, args, started, load_before))


if __name__ == "__main__":
    main()
