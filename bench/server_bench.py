#!/usr/bin/env python3
"""Throughput and latency of the `ui` server, with nginx as the baseline in the same run.

  1. requests per second (wrk) for GET /index.html from quillmark and, side by side,
     from nginx serving the same bytes from disk on another loopback port;
  2. requests per second (wrk) for GET /api/architecture (reads the definition file);
  3. latency of GET /api/packages/{name}/graph for big real packages: copies of the
     crate from /usr/share/cargo/registry with the most .rs files below src and of
     tokio (many `use crate::` edges), or of the crates given with --crate.

Within a round the two static runs are adjacent, in alternating order, and their
ratio is taken; the goal is a median ratio of at least 0.7 (quillmark / nginx
requests per second). The server CPU time per request (from /proc, all threads and
processes of each server) is printed too: it drifts less than requests per second
when other jobs share the machine, since wrk and both servers compete for the CPUs.

Needs wrk and nginx (apt-get install -y wrk nginx-light) and a release build:
  cmake --preset release && cmake --build build/release -j2
  python3 bench/server_bench.py [--binary build/release/quillmark] [--rounds 3] [--duration 8] [--keep]

--json FILE also writes the figures there (read by bench/run).

Port 5065 is fixed; the script takes the same lock as the end-to-end tests
(/tmp/quillmark-port-5065.lock) while its server runs.
"""

import argparse
import http.client
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import qmserver  # noqa: E402  (port lock and server start, shared with the tests)
import qmtest  # noqa: E402

REGISTRY = "/usr/share/cargo/registry"
NGINX_PORT = 5066
GOAL_STATIC = 0.7


def rs_files(src):
    for dirpath, _, files in os.walk(src):
        for name in files:
            if name.endswith(".rs"):
                yield os.path.join(dirpath, name)


def default_crates():
    """The registry crate with the most .rs files below src, and tokio (many `use crate::` edges)."""
    best = None
    for entry in sorted(os.listdir(REGISTRY)):
        src = os.path.join(REGISTRY, entry, "src")
        if not os.path.isdir(src) or not os.path.isfile(os.path.join(REGISTRY, entry, "Cargo.toml")):
            continue
        count = sum(1 for _ in rs_files(src))
        if best is None or count > best[0]:
            best = (count, os.path.join(REGISTRY, entry))
    if best is None:
        sys.exit(f"no crate sources below {REGISTRY} (install e.g. librust-syn-dev)")
    crates = [best[1]]
    tokio = sorted(e for e in os.listdir(REGISTRY) if re.fullmatch(r"tokio-1\.[\d.]+", e))
    if tokio and os.path.join(REGISTRY, tokio[-1]) != best[1]:
        crates.append(os.path.join(REGISTRY, tokio[-1]))
    return crates


def package_name(manifest):
    with open(manifest, encoding="utf-8") as f:
        in_package = False
        for line in f:
            line = line.strip()
            if line.startswith("["):
                in_package = line == "[package]"
            elif in_package:
                m = re.match(r'name\s*=\s*"([^"]+)"', line)
                if m:
                    return m.group(1)
    sys.exit(f"no package name in {manifest}")


def make_workspace(root, crates):
    """A workspace with copies of `crates` and a tiny member; returns the crates' package names."""
    os.makedirs(os.path.join(root, "crates"))
    with open(os.path.join(root, "Cargo.toml"), "w") as f:
        f.write('[workspace]\nmembers = ["crates/*"]\n')
    for i, crate in enumerate(crates):
        shutil.copytree(crate, os.path.join(root, "crates", f"big{i}"), symlinks=False)
    small = os.path.join(root, "crates", "small")
    os.makedirs(os.path.join(small, "src"))
    with open(os.path.join(small, "Cargo.toml"), "w") as f:
        f.write('[package]\nname = "small"\nversion = "0.1.0"\n')
    with open(os.path.join(small, "src", "lib.rs"), "w") as f:
        f.write("pub fn f() {}\n")
    return [package_name(os.path.join(root, "crates", f"big{i}", "Cargo.toml")) for i in range(len(crates))]


def wait_for_port(port, proc, what):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            sys.exit(f"{what} ended with status {proc.returncode} before it served")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"{what} did not answer on port {port}")


def start_nginx(root, index_bytes):
    """nginx in the foreground as our child, serving index.html (same bytes) from disk."""
    html = os.path.join(root, "html")
    os.makedirs(html)
    with open(os.path.join(html, "index.html"), "wb") as f:
        f.write(index_bytes)
    for path in (root, html):
        os.chmod(path, 0o755)  # workers may run as an unprivileged user
    os.chmod(os.path.join(html, "index.html"), 0o644)
    conf = os.path.join(root, "nginx.conf")
    with open(conf, "w") as f:
        f.write(
            f"""daemon off;
worker_processes auto;
pid {root}/nginx.pid;
error_log {root}/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path {root}/body;
  proxy_temp_path {root}/proxy;
  fastcgi_temp_path {root}/fastcgi;
  uwsgi_temp_path {root}/uwsgi;
  scgi_temp_path {root}/scgi;
  types {{ text/html html; }}
  server {{
    listen 127.0.0.1:{NGINX_PORT};
    root {html};
  }}
}}
"""
        )
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", root], stdin=subprocess.DEVNULL)
    wait_for_port(NGINX_PORT, proc, "nginx")
    return proc


def stop(proc, sig=signal.SIGTERM):
    if proc is not None and proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def process_tree(pid):
    """`pid` and its children (nginx's workers)."""
    pids = [pid]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                pids.append(int(entry))
    return pids


def cpu_seconds(pids):
    """User plus system CPU time used so far by the processes (all their threads)."""
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def wrk(url, duration, threads, connections, pids):
    """Requests per second, socket errors, 99th percentile latency, and server CPU µs per request."""
    cpu_before = cpu_seconds(pids)
    out = subprocess.run(
        ["wrk", f"-t{threads}", f"-c{connections}", f"-d{duration}s", "--latency", url],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    cpu = cpu_seconds(pids) - cpu_before
    requests = int(re.search(r"(\d+) requests in", out).group(1))
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    bad = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    errors = re.search(r"Socket errors:.*", out)
    p99 = re.search(r"99%\s+(\S+)", out)
    if bad:
        sys.exit(f"{url}: {bad.group(1)} answers that are not 2xx\n{out}")
    return rps, (errors.group(0) if errors else ""), (p99.group(1) if p99 else "?"), cpu / requests * 1e6


def get(conn, path):
    conn.request("GET", path)
    response = conn.getresponse()
    body = response.read()
    if response.status != 200:
        sys.exit(f"GET {path}: {response.status} {body[:200]!r}")
    return body


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "release", "quillmark"))
    parser.add_argument(
        "--crate",
        action="append",
        help="crate directory to copy as a big package, may be repeated (default: the registry crate with the "
        "most source files, and tokio)",
    )
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--duration", type=int, default=8, help="seconds per wrk run")
    parser.add_argument("--threads", type=int, default=2, help="wrk threads")
    parser.add_argument("--connections", type=int, default=32, help="wrk connections")
    parser.add_argument("--graph-requests", type=int, default=15)
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    parser.add_argument("--json", metavar="FILE", help="also write the figures to FILE as JSON")
    args = parser.parse_args()

    for tool in ("wrk", "nginx"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} not found: apt-get install -y wrk nginx-light")
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no binary at {args.binary}; build the release preset first")
    qmtest.BIN = args.binary

    crates = args.crate or default_crates()
    tmp = tempfile.mkdtemp(prefix="qm-server-bench-")
    os.chmod(tmp, 0o755)  # nginx workers read below it
    server = nginx = None
    try:
        ws = os.path.join(tmp, "ws")
        names = make_workspace(ws, crates)
        sizes = []
        print(f"binary:  {args.binary}")
        for i, (name, crate) in enumerate(zip(names, crates)):
            files = list(rs_files(os.path.join(ws, "crates", f"big{i}", "src")))
            lines = size = 0
            for path in files:
                with open(path, "rb") as f:
                    data = f.read()
                size += len(data)
                lines += data.count(b"\n")
            sizes.append(size)
            print(f"package: {name} from {crate}: {len(files)} .rs files below src, {lines} lines, {size / 1e6:.1f} MB")
        print(f"wrk:     -t{args.threads} -c{args.connections} -d{args.duration}s, {args.rounds} rounds, {os.cpu_count()} CPUs")

        server = qmserver.UiServer(ws).start()
        conn = qmserver.connection(timeout=120)
        index = get(conn, "/index.html")
        get(conn, "/api/architecture")  # creates the definition file
        nginx = start_nginx(os.path.join(tmp, "nginx"), index)
        nconn = http.client.HTTPConnection("127.0.0.1", NGINX_PORT, timeout=30)
        if get(nconn, "/index.html") != index:
            sys.exit("nginx serves other bytes than quillmark")
        nconn.close()

        static = {
            "quillmark": f"http://127.0.0.1:{qmserver.PORT}/index.html",
            "nginx": f"http://127.0.0.1:{NGINX_PORT}/index.html",
        }
        api = f"http://127.0.0.1:{qmserver.PORT}/api/architecture"
        pids = {"quillmark": [server.proc.pid], "nginx": process_tree(nginx.pid)}
        results = {"quillmark": [], "nginx": [], "api": []}
        cpu = {"quillmark": [], "nginx": [], "api": []}
        ratios = []
        for r in range(args.rounds):
            # The two static runs of a round are adjacent, in alternating order, and
            # compared with each other: the load of the machine drifts between rounds.
            order = ["quillmark", "nginx"] if r % 2 == 0 else ["nginx", "quillmark"]
            for label in order:
                rps, errors, p99, us = wrk(static[label], args.duration, args.threads, args.connections, pids[label])
                results[label].append(rps)
                cpu[label].append(us)
                print(f"  round {r + 1}  {label + ' /index.html':30s} {rps:10.0f} req/s  {us:6.1f} µs CPU/req"
                      f"  p99 {p99:>8s}  {errors}")
            ratios.append(results["quillmark"][-1] / results["nginx"][-1])
            rps, errors, p99, us = wrk(api, args.duration, args.threads, args.connections, pids["quillmark"])
            results["api"].append(rps)
            cpu["api"].append(us)
            print(f"  round {r + 1}  {'quillmark /api/architecture':30s} {rps:10.0f} req/s  {us:6.1f} µs CPU/req"
                  f"  p99 {p99:>8s}  {errors}")

        conn.close()  # idle through the wrk runs: the server has closed it by now
        conn = qmserver.connection(timeout=120)
        graphs = []
        for name, size in zip(names, sizes):
            graph_path = f"/api/packages/{name}/graph"
            body = get(conn, graph_path)  # warm-up: page cache and allocator
            document = json.loads(body)
            times = []
            for _ in range(args.graph_requests):
                start = time.perf_counter()
                get(conn, graph_path)
                times.append(time.perf_counter() - start)
            graphs.append((graph_path, body, document, times, size))
        conn.close()
        if server.stderr():
            print(f"server wrote to standard error: {server.stderr()[:500]!r}")

        med = {label: statistics.median(v) for label, v in results.items()}
        med_cpu = {label: statistics.median(v) for label, v in cpu.items()}
        ratio = statistics.median(ratios)
        print()
        print("medians                          req/s   server CPU µs/req")
        print(f"  quillmark /index.html       {med['quillmark']:10.0f}   {med_cpu['quillmark']:8.1f}")
        print(f"  nginx /index.html           {med['nginx']:10.0f}   {med_cpu['nginx']:8.1f}")
        print(f"  quillmark /api/architecture {med['api']:10.0f}   {med_cpu['api']:8.1f}")
        print(f"static file, CPU per request, nginx / quillmark: {med_cpu['nginx'] / med_cpu['quillmark']:.2f} "
              "(steadier than req/s on a shared machine)")
        print(f"static file, quillmark / nginx, per round: {' '.join(f'{x:.2f}' for x in ratios)}")
        print(f"  median {ratio:.2f}  (goal >= {GOAL_STATIC}: {'met' if ratio >= GOAL_STATIC else 'MISSED'})")
        print(f"/api/architecture / quillmark static file: {med['api'] / med['quillmark']:.2f}")
        print()
        for graph_path, body, document, times, size in graphs:
            print(f"GET {graph_path}: {len(body) / 1e6:.2f} MB answer, module_amount {document['module_amount']}, "
                  f"deps_amount {document['deps_amount']}")
            print(f"  latency over {len(times)} requests: median {statistics.median(times) * 1000:.1f} ms, "
                  f"min {min(times) * 1000:.1f} ms, max {max(times) * 1000:.1f} ms; "
                  f"{size / 1e6 / statistics.median(times):.1f} MB of source per second")
        if args.json:
            report = {
                "binary": args.binary,
                "wrk": {"threads": args.threads, "connections": args.connections, "duration_s": args.duration,
                        "rounds": args.rounds},
                "static": {
                    "quillmark_rps": med["quillmark"],
                    "nginx_rps": med["nginx"],
                    "ratios": ratios,
                    "ratio": ratio,
                    "goal": GOAL_STATIC,
                    "met": ratio >= GOAL_STATIC,
                    "quillmark_cpu_us_per_request": med_cpu["quillmark"],
                    "nginx_cpu_us_per_request": med_cpu["nginx"],
                },
                "api_architecture_rps": med["api"],
                "graphs": [
                    {
                        "package": name,
                        "crate": crate,
                        "path": graph_path,
                        "answer_bytes": len(body),
                        "source_bytes": size,
                        "module_amount": document["module_amount"],
                        "deps_amount": document["deps_amount"],
                        "requests": len(times),
                        "median_ms": statistics.median(times) * 1000,
                        "min_ms": min(times) * 1000,
                        "max_ms": max(times) * 1000,
                    }
                    for name, crate, (graph_path, body, document, times, size) in zip(names, crates, graphs)
                ],
            }
            with open(args.json, "w") as f:
                json.dump(report, f, indent=2)
                f.write("\n")
    finally:
        stop(nginx, signal.SIGQUIT)  # graceful: the master takes its workers down
        if server is not None:
            server.cleanup()
        if args.keep:
            print(f"kept {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
