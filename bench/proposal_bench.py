#!/usr/bin/env python3
"""Latency of `GET /api/proposal` on a generated 1,000-crate workspace, side by side with
`GET /api/dependency-graph` (the scan the proposal starts from) on the same server.

The two requests alternate, one of each per round, so that both see the same load; the
figure to judge is the median of the per-round differences (what the proposal adds to
the scan) and the median proposal latency itself (goal: under 50 ms for 1,000 crates).

  python3 bench/proposal_bench.py [--binary build/bench/quillmark] [--crates 1000] [--rounds 40]

--json FILE also writes the figures there (read by bench/run). Port 5065 is fixed; the
script takes the same lock as the end-to-end tests while its server runs.
"""

import argparse
import json
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import qmserver  # noqa: E402
import qmtest  # noqa: E402
from validate_bench import generate_workspace  # noqa: E402

GOAL_MS = 50.0


def timed_get(conn, path):
    start = time.perf_counter()
    conn.request("GET", path)
    response = conn.getresponse()
    body = response.read()
    elapsed = time.perf_counter() - start
    if response.status != 200:
        sys.exit(f"{path}: status {response.status}: {body[:200]!r}")
    return elapsed, body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "bench", "quillmark"))
    parser.add_argument("--crates", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--json")
    args = parser.parse_args()
    qmtest.BIN = os.path.abspath(args.binary)

    with tempfile.TemporaryDirectory(prefix="qm-proposal-bench-") as ws:
        generate_workspace(ws, args.crates, seed=23)
        with qmserver.UiServer(ws):
            conn = qmserver.connection()
            for _ in range(3):  # warm the page cache and the server's threads
                timed_get(conn, "/api/proposal")
                timed_get(conn, "/api/dependency-graph")
            proposal, scan, added = [], [], []
            for i in range(args.rounds):
                order = ("/api/proposal", "/api/dependency-graph") if i % 2 == 0 else ("/api/dependency-graph", "/api/proposal")
                times = {path: timed_get(conn, path)[0] for path in order}
                proposal.append(times["/api/proposal"])
                scan.append(times["/api/dependency-graph"])
                added.append(times["/api/proposal"] - times["/api/dependency-graph"])
            _, body = timed_get(conn, "/api/proposal")
            layers = len(json.loads(body)["layers"])
            conn.close()

    figures = {
        "crates": args.crates,
        "rounds": args.rounds,
        "layers": layers,
        "proposal_ms": statistics.median(proposal) * 1e3,
        "scan_ms": statistics.median(scan) * 1e3,
        "added_ms": statistics.median(added) * 1e3,
        "goal_ms": GOAL_MS,
    }
    figures["ratio"] = figures["proposal_ms"] / figures["scan_ms"]
    figures["met"] = figures["proposal_ms"] < GOAL_MS
    print(f"{args.crates} crates, {layers} layers proposed, median of {args.rounds} rounds:")
    print(f"  GET /api/proposal        {figures['proposal_ms']:8.2f} ms  (goal < {GOAL_MS:.0f} ms: "
          f"{'met' if figures['met'] else 'missed'})")
    print(f"  GET /api/dependency-graph {figures['scan_ms']:7.2f} ms")
    print(f"  ratio proposal / scan    {figures['ratio']:8.2f}   added by the proposal: {figures['added_ms']:.2f} ms")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=2)


if __name__ == "__main__":
    main()
