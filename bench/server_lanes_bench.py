#!/usr/bin/env python3
"""Light-request latency of the `ui` server while heavy requests are in flight,
for two binaries side by side in the same run (a baseline and the one under test).

A workspace holds one package with a very large generated source file, whose
module graph (GET /api/packages/big/graph) keeps a thread busy for a long while,
and a tiny one. For each binary in turn (alternating order from round to round)
the server starts, --heavy clients keep graph requests in flight without pause,
and meanwhile one client times --requests sequential requests of each light kind:

  GET /index.html           the web app's shell (embedded file)
  GET /api/architecture     a definition read

The figures are the median, 90th percentile and maximum latency per binary, and
the ratio of the medians (program / baseline). Goal: the program answers light
requests in under 200 ms (90th percentile) with heavy ones in flight.

  python3 bench/server_lanes_bench.py --binary build/bench/quillmark --baseline OLD/quillmark \
      [--rounds 3] [--requests 20] [--heavy N] [--source-mb 20] [--json FILE]

Port 5065 is fixed; the script takes the same lock as the end-to-end tests while a
server runs.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import qmserver  # noqa: E402
import qmtest  # noqa: E402
from server_bench import get  # noqa: E402  (a GET that ends the run on anything but 200)

GOAL_MS = 200
LIGHT = ("/index.html", "/api/architecture")
LINE = "pub fn f{0}(x: u32) -> u32 {{ let y = x + 1; y * 2 }}\n"


def make_workspace(root, source_mb):
    def write(rel, text):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    write("Cargo.toml", '[workspace]\nmembers = ["crates/*"]\n')
    for name in ("big", "small"):
        write(f"crates/{name}/Cargo.toml", f'[package]\nname = "{name}"\nversion = "0.1.0"\n')
    write("crates/small/src/lib.rs", "pub fn f() {}\n")
    write("crates/big/src/m.rs", "pub struct X;\n")
    with open(os.path.join(root, "crates/big/src/lib.rs"), "w") as f:
        f.write("use crate::m::X;\n")
        i = 0
        while f.tell() < source_mb * 1_000_000:
            f.write(LINE.format(i))
            i += 1


def heavy_client(stop, done):
    conn = qmserver.connection(timeout=600)
    while not stop.is_set():
        get(conn, "/api/packages/big/graph")
        done.append(1)
    conn.close()


def measure(binary, ws, heavy, requests):
    """Latencies in seconds of each light request with `heavy` graph requests in flight."""
    qmtest.BIN = binary
    server = qmserver.UiServer(ws).start()
    try:
        conn = qmserver.connection(timeout=600)
        get(conn, "/api/architecture")
        start = time.perf_counter()
        get(conn, "/api/packages/big/graph")
        alone = time.perf_counter() - start
        stop = threading.Event()
        done = []
        clients = [threading.Thread(target=heavy_client, args=(stop, done)) for _ in range(heavy)]
        for client in clients:
            client.start()
        time.sleep(0.5)  # every heavy client has its request in the server
        times = {path: [] for path in LIGHT}
        for _ in range(requests):
            for path in LIGHT:
                start = time.perf_counter()
                get(conn, path)
                times[path].append(time.perf_counter() - start)
        stop.set()
        for client in clients:
            client.join()
        conn.close()
        return times, alone, len(done)
    finally:
        server.cleanup()


def summary(values):
    ordered = sorted(values)
    p90 = ordered[min(len(ordered) - 1, int(0.9 * len(ordered)))]
    return {"median_ms": statistics.median(ordered) * 1000, "p90_ms": p90 * 1000, "max_ms": ordered[-1] * 1000}


def report_section(args, results, alone):
    """The figures as a Markdown section between markers that bench/run keeps."""
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    lines = [
        "<!-- server-lanes: begin -->",
        "## Light requests with heavy ones in flight (`bench/server_lanes_bench.py`)",
        "",
        f"- Date: {started}; load average at the end {load}; {os.cpu_count()} CPUs",
        f"- {args.heavy} clients keep `GET /api/packages/big/graph` in flight (a {args.source_mb:g} MB generated "
        f"source file; one graph alone: baseline {statistics.median(alone['baseline']) * 1000:.0f} ms, "
        f"program {statistics.median(alone['program']) * 1000:.0f} ms); {args.rounds} rounds of {args.requests} "
        "timed requests of each light kind per binary, alternating order",
        f"- Baseline `{args.baseline}`, program `{args.binary}`",
        "",
        "| Light request | Baseline median / p90 / max | Program median / p90 / max | Ratio of medians | Goal | Met |",
        "|---|---:|---:|---:|---|---|",
    ]
    for path in LIGHT:
        b, p = results["baseline"][path], results["program"][path]
        lines.append(
            f"| `GET {path}` | {b['median_ms']:.1f} / {b['p90_ms']:.1f} / {b['max_ms']:.1f} ms "
            f"| {p['median_ms']:.1f} / {p['p90_ms']:.1f} / {p['max_ms']:.1f} ms "
            f"| {p['median_ms'] / b['median_ms']:.4f} | p90 < {GOAL_MS} ms | {'yes' if p['p90_ms'] < GOAL_MS else 'no'} |"
        )
    lines.append("<!-- server-lanes: end -->")
    return "\n".join(lines)


def write_report(path, section):
    text = open(path).read() if os.path.exists(path) else ""
    begin, end = "<!-- server-lanes: begin -->", "<!-- server-lanes: end -->"
    if begin in text and end in text:
        text = text[: text.index(begin)] + section + text[text.index(end) + len(end) :]
    else:
        text = text.rstrip("\n") + "\n\n" + section + "\n"
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "bench", "quillmark"))
    parser.add_argument("--baseline", required=True, help="the binary to compare with (e.g. built from main)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--requests", type=int, default=10, help="timed requests of each light kind per round")
    parser.add_argument("--heavy", type=int, default=(os.cpu_count() or 1) + 1, help="graph requests in flight")
    parser.add_argument("--source-mb", type=float, default=20, help="size of the generated source file")
    parser.add_argument("--json", metavar="FILE")
    parser.add_argument("--report", metavar="FILE", help="also write the figures as a section of FILE "
                        "(e.g. bench/REPORT.md), replacing the section an earlier run wrote there")
    args = parser.parse_args()
    binaries = {"program": args.binary, "baseline": args.baseline}
    for label, path in binaries.items():
        if not os.access(path, os.X_OK):
            sys.exit(f"no {label} binary at {path}")

    tmp = tempfile.mkdtemp(prefix="qm-lanes-bench-")
    try:
        ws = os.path.join(tmp, "ws")
        make_workspace(ws, args.source_mb)
        print(f"program:  {args.binary}\nbaseline: {args.baseline}")
        print(f"{args.heavy} graph requests in flight on a {args.source_mb:g} MB source file, {os.cpu_count()} CPUs; "
              f"{args.rounds} rounds of {args.requests} requests of each light kind")
        times = {label: {path: [] for path in LIGHT} for label in binaries}
        alone = {label: [] for label in binaries}
        for r in range(args.rounds):
            order = ["baseline", "program"] if r % 2 == 0 else ["program", "baseline"]
            for label in order:
                measured, graph_alone, graphs = measure(binaries[label], ws, args.heavy, args.requests)
                alone[label].append(graph_alone)
                for path in LIGHT:
                    times[label][path] += measured[path]
                line = "  ".join(f"{path} median {statistics.median(measured[path]) * 1000:8.1f} ms" for path in LIGHT)
                print(f"  round {r + 1}  {label:8s}  {line}  ({graphs} graphs done, one alone "
                      f"{graph_alone * 1000:.0f} ms)")
        results = {label: {path: summary(times[label][path]) for path in LIGHT} for label in binaries}
        print()
        print("latency with heavy requests in flight   median      p90      max")
        for path in LIGHT:
            for label in ("baseline", "program"):
                s = results[label][path]
                print(f"  {label:8s} GET {path:18s} {s['median_ms']:9.1f} {s['p90_ms']:8.1f} {s['max_ms']:8.1f} ms")
            ratio = results["program"][path]["median_ms"] / results["baseline"][path]["median_ms"]
            met = results["program"][path]["p90_ms"] < GOAL_MS
            print(f"  ratio of medians program / baseline: {ratio:.4f}; goal p90 < {GOAL_MS} ms: "
                  f"{'met' if met else 'MISSED'}")
        if args.report:
            write_report(args.report, report_section(args, results, alone))
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"heavy": args.heavy, "source_mb": args.source_mb, "rounds": args.rounds,
                           "requests": args.requests, "binaries": binaries, "results": results,
                           "graph_alone_ms": {k: statistics.median(v) * 1000 for k, v in alone.items()},
                           "goal_ms": GOAL_MS}, f, indent=2)
                f.write("\n")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
