#!/usr/bin/env python3
"""What the three report files cost `validate`.

    python3 bench/reports_bench.py [--binary build/bench/quillmark] [--crates 1000] [--runs 20]

Generates the 1,000-crate workspace of validate_bench.py with the layered definition of
baseline_bench.py (ten bands, each allowed to depend on the bands below it but not on itself, so
every dependency inside a band is a violation: hundreds of them). Then times, side by side in the
same run on the same workspace, `validate` with QUILLMARK_SARIF, QUILLMARK_JUNIT and
QUILLMARK_CODEQUALITY set against `validate` without them. The reports need each violation's
evidence (its manifest line and the uses in the package's sources), so the difference is that
reading plus the writing of three files.

--json FILE also writes the figures.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from baseline_bench import layered_definition, time_hyperfine, time_interleaved  # noqa: E402
from validate_bench import generate_workspace  # noqa: E402


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="validate with all three reports against without")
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

    root = tempfile.mkdtemp(prefix="qm-reports-bench-")
    try:
        ws = os.path.join(root, "ws")
        names = generate_workspace(ws, args.crates, seed=1)
        layered_definition(ws, names)
        reports = os.path.join(root, "reports")
        os.makedirs(reports)
        report_env = {
            "QUILLMARK_SARIF": os.path.join(reports, "out.sarif"),
            "QUILLMARK_JUNIT": os.path.join(reports, "junit.xml"),
            "QUILLMARK_CODEQUALITY": os.path.join(reports, "codequality.json"),
        }
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QUILLMARK_", "GITHUB_"))}
        env.update(DEV_MODE="1", QUILLMARK_EXPLAIN="never")
        plain = subprocess.run([binary, "-d", ws, "validate"], env=env, capture_output=True, text=True)
        with_reports = subprocess.run([binary, "-d", ws, "validate"], env=dict(env, **report_env),
                                      capture_output=True, text=True)
        if plain.returncode != 1 or (with_reports.returncode, with_reports.stdout) != (1, plain.stdout):
            raise SystemExit(f"unexpected results: {plain.returncode}, {with_reports.returncode} "
                             f"{with_reports.stderr!r}")
        violations = plain.stdout.count("\nViolation: ")
        with open(report_env["QUILLMARK_SARIF"]) as f:
            results = len(json.load(f)["runs"][0]["results"])
        sizes = {name: os.path.getsize(path) for name, path in report_env.items()}
        print(f"{args.crates} crates, {violations} violations, {results} SARIF results; report sizes "
              + ", ".join(f"{k.split('_', 1)[1].lower()} {v / 1024:.0f} KiB" for k, v in sizes.items()), flush=True)

        # The reports are asked for through `env`, so that hyperfine runs without a shell; the
        # plain run goes through `env` too, so that both sides pay its process start.
        cmds = {
            "without": ["env", binary, "-d", ws, "validate"],
            "with": ["env", *(f"{k}={v}" for k, v in report_env.items()), binary, "-d", ws, "validate"],
        }
        use_hyperfine = shutil.which("hyperfine") is not None and not args.no_hyperfine
        times = (time_hyperfine if use_hyperfine else time_interleaved)(cmds, env, args.runs, args.warmup)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    med = {k: statistics.median(v) for k, v in times.items()}
    ratio = med["with"] / med["without"]
    timer = f"hyperfine, {args.runs} runs each" if use_hyperfine else f"interleaved, {args.runs} rounds"
    print(f"\nmedian wall time ({timer}): with the three reports {med['with'] * 1e3:.1f} ms, "
          f"without {med['without'] * 1e3:.1f} ms, ratio {ratio:.3f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"crates": args.crates, "violations": violations, "sarif_results": results, "sizes": sizes,
                       "runs": args.runs, "timer": "hyperfine" if use_hyperfine else "interleaved", "median": med,
                       "ratio": ratio, "times": times}, f, indent=2)
            f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
