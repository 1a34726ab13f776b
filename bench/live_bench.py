#!/usr/bin/env python3
"""What following the workspace costs the server, and how soon a change reaches an open page.

  python3 bench/live_bench.py [--binary build/bench/quillmark] [--json FILE]

Three measurements of `quillmark ui` (DEV_MODE=1):

Idle CPU: two servers run side by side for --idle-seconds (60) with nobody asking anything, one on
a generated workspace of --dirs directories (10,000), the other on one of --small-dirs (10). Each
runs in a network namespace of its own (`unshare -n`), so both can listen on port 5065 at once.
The CPU time of each is read from /proc/PID/stat (utime + stime, every thread) once the watcher
has set up its watches and again at the end. The server cannot run without its watcher, so the
small workspace is the baseline: what the server costs idle when there is next to nothing to
watch.

Memory: at the end of the same minute, VmRSS and VmHWM of both servers (/proc/PID/status) and the
number of watches (lines `inotify wd:` in /proc/PID/fdinfo of the inotify descriptor), large
against small. The kernel's own memory per watch is not in these figures.

Latency: on a workspace of --crates (43) real crates copied from Debian's librust-*-dev sources by
bench/make_workspace.py, and on a generated one of --generated-crates (500), one server each (port
5065 in the current namespace: run this in a namespace of its own, e.g. `nsrun NAME`) with one
client on GET /api/events. --edits (20) edits of member manifests, alternately written in place
and saved by rename as editors do, each timed from just before the write until its event has
arrived on the stream; and from the write until GET /api/dependency-graph (what the overview asks
again) has answered after the event. Median and slowest. The watcher waits for a burst to end
(100 ms of quiet) before it reports, so that wait is part of every figure.
"""

import argparse
import json
import os
import queue
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import qmserver  # noqa: E402
import qmtest  # noqa: E402
from test_live_refresh import EventStream  # noqa: E402
from validate_bench import generate_workspace  # noqa: E402

START_LINE = qmserver.START_LINE.encode()
# An edit whose event has not arrived after this long counts as lost (and fails the run).
EVENT_TIMEOUT = 10.0
# After an event, this long for any further one: a burst of one edit must give one event.
SETTLE = 0.3


# --- workspaces ------------------------------------------------------------------------------

def directory_workspace(ws, crates, dirs):
    """Members under crates/, each with src/ and module directories, `dirs` directories in all
    (the workspace directory included); returns how many were made."""
    modules = dirs - 2 - 2 * crates
    if modules < 0:
        sys.exit(f"{dirs} directories are too few for {crates} crates")
    with open(os.path.join(ws, "Cargo.toml"), "w") as f:
        f.write('[workspace]\nresolver = "2"\nmembers = ["crates/*"]\n')
    made = 2
    for i in range(crates):
        name = f"c{i:03d}"
        src = os.path.join(ws, "crates", name, "src")
        os.makedirs(src)
        made += 2
        with open(os.path.join(ws, "crates", name, "Cargo.toml"), "w") as f:
            f.write(f'[package]\nname = "{name}"\nversion = "0.1.0"\nedition = "2021"\n')
        count = modules // crates + (1 if i < modules % crates else 0)
        lib = [f"pub mod m{j:03d};" for j in range(count)]
        with open(os.path.join(src, "lib.rs"), "w") as f:
            f.write("\n".join(lib) + "\n")
        for j in range(count):
            os.mkdir(os.path.join(src, f"m{j:03d}"))
            with open(os.path.join(src, f"m{j:03d}", "mod.rs"), "w") as f:
                f.write(f"pub fn f{j}() -> u32 {{ {j} }}\n")
            made += 1
    return made


def real_workspace(ws, crates):
    subprocess.run([sys.executable, os.path.join(HERE, "make_workspace.py"), "--crates", str(crates), ws], check=True,
                   stdout=subprocess.DEVNULL)
    return sorted(os.listdir(os.path.join(ws, "crates")))


# --- /proc -----------------------------------------------------------------------------------

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line; the name, field 2, is cut off above.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None


def watch_count(pid):
    """Watches held by the process's inotify descriptors; None while it has none."""
    count = None
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") != "anon_inode:inotify":
                continue
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                count = (count or 0) + sum(1 for line in f if line.startswith("inotify wd:"))
        except OSError:
            continue
    return count


class IsolatedServer:
    """`quillmark ui` in a network namespace of its own, so that several can listen at once."""

    def __init__(self, binary, ws, outdir, name):
        self.out_path = os.path.join(outdir, f"{name}.out")
        self.err_path = os.path.join(outdir, f"{name}.err")
        unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
        script = 'ip link set lo up && exec "$@"'
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(unshare + ["sh", "-c", script, "sh", binary, "-d", ws, "ui"],
                                         env=qmtest.base_env(DEV_MODE="1"), stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=err)
        self.started = time.monotonic()

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read()

    def wait_settled(self, expected, timeout=120):
        """Waits for the start line and for the watch count to reach `expected` (or to stop
        growing for a second); returns (seconds since start, watches)."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                with open(self.err_path, "rb") as f:
                    sys.exit(f"server ended with status {self.proc.returncode}: {f.read()[:400]!r}")
            if START_LINE in self.output():
                count = watch_count(self.proc.pid)
                if count is not None and count >= expected:
                    return time.monotonic() - self.started, count
                if count != last:
                    last, since = count, time.monotonic()
                elif count is not None and time.monotonic() - since > 1.0:
                    return since - self.started, count
            time.sleep(0.01)
        sys.exit(f"server did not settle within {timeout} s")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def idle(binary, tmp, dirs, small_dirs, seconds):
    """Both servers idle side by side; their CPU, memory and watches."""
    sizes = {"large": dirs, "small": small_dirs}
    made, servers = {}, {}
    for name, count in sizes.items():
        ws = os.path.join(tmp, f"dirs-{name}")
        os.makedirs(ws)
        made[name] = directory_workspace(ws, max(1, min(100, count // 100)), count)
    try:
        setup = {}
        for name in sizes:  # one after the other, so that each start is timed alone
            servers[name] = IsolatedServer(binary, os.path.join(tmp, f"dirs-{name}"), tmp, name)
            setup[name] = servers[name].wait_settled(made[name])
        before = {name: cpu_seconds(s.proc.pid) for name, s in servers.items()}
        start = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        figures = {}
        for name, s in servers.items():
            pid = s.proc.pid
            figures[name] = {
                "directories": made[name],
                "watches": watch_count(pid),
                "setup_s": setup[name][0],
                "cpu_s": cpu_seconds(pid) - before[name],
                "rss_kib": status_kib(pid, "VmRSS"),
                "hwm_kib": status_kib(pid, "VmHWM"),
                "threads": status_kib(pid, "Threads"),
            }
        return {"seconds": elapsed, "clock_tick_s": 1 / os.sysconf("SC_CLK_TCK"), **figures}
    finally:
        for s in servers.values():
            s.stop()


# --- latency ---------------------------------------------------------------------------------

class StampedQueue(queue.Queue):
    def put(self, item, block=True, timeout=None):
        super().put((time.perf_counter(), *item), block, timeout)


class TimedStream(EventStream):
    """The event stream with each event's arrival time: (time, event, data)."""

    @property
    def events(self):
        return self._stamped

    @events.setter
    def events(self, _):
        self._stamped = StampedQueue()


def edit(path, by_rename):
    """Adds or takes away a comment line at the end of a manifest."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    marker = "# touched by live_bench\n"
    text = text.replace(marker, "") if marker in text else text + marker
    if by_rename:
        with open(path + "~", "w", encoding="utf-8") as f:
            f.write(text)
        os.rename(path + "~", path)
    else:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def latency(binary, ws, members, edits, seed):
    rng = random.Random(seed)
    qmtest.BIN = binary
    to_event, to_answer, extra = [], [], 0
    with qmserver.UiServer(ws):
        conn = qmserver.connection()
        conn.request("GET", "/api/dependency-graph")  # the first scan, as a page's first visit does
        conn.getresponse().read()
        stream = TimedStream()
        try:
            if stream.status != 200:
                sys.exit(f"GET /api/events: status {stream.status}: {stream.body!r}")
            time.sleep(SETTLE)
            while True:
                try:
                    stream.events.get_nowait()
                except queue.Empty:
                    break
            for i in range(edits):
                path = os.path.join(members[rng.randrange(len(members))], "Cargo.toml")
                start = time.perf_counter()
                edit(path, by_rename=i % 2 == 1)
                try:
                    arrived, event, data = stream.events.get(timeout=EVENT_TIMEOUT)
                except queue.Empty:
                    sys.exit(f"edit {i} of {path}: no event within {EVENT_TIMEOUT} s")
                if event != "change" or "manifests" not in data.get("changed", []):
                    sys.exit(f"edit {i}: unexpected event {event} {data}")
                conn.request("GET", "/api/dependency-graph")
                response = conn.getresponse()
                response.read()
                answered = time.perf_counter()
                if response.status != 200:
                    sys.exit(f"GET /api/dependency-graph: status {response.status}")
                to_event.append(arrived - start)
                to_answer.append(answered - start)
                time.sleep(SETTLE)
                while True:
                    try:
                        stream.events.get_nowait()
                        extra += 1
                    except queue.Empty:
                        break
        finally:
            stream.close()
            conn.close()
    return {
        "edits": edits,
        "event_median_s": statistics.median(to_event),
        "event_max_s": max(to_event),
        "answer_median_s": statistics.median(to_answer),
        "answer_max_s": max(to_answer),
        "extra_events": extra,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "bench", "quillmark"))
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--dirs", type=int, default=10_000)
    parser.add_argument("--small-dirs", type=int, default=10)
    parser.add_argument("--crates", type=int, default=43, help="real crates of the first latency workspace")
    parser.add_argument("--generated-crates", type=int, default=500)
    parser.add_argument("--edits", type=int, default=20)
    parser.add_argument("--seed", type=int, default=24)
    parser.add_argument("--json")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    tmp = tempfile.mkdtemp(prefix="qm-live-bench-")
    try:
        still = idle(binary, tmp, args.dirs, args.small_dirs, args.idle_seconds)
        print(f"idle for {still['seconds']:.1f} s (CPU counted in ticks of {still['clock_tick_s'] * 1e3:.0f} ms):")
        for name in ("large", "small"):
            s = still[name]
            print(f"  {s['directories']:6,} directories: {s['watches']:6,} watches (set up {s['setup_s']:.2f} s after "
                  f"start), CPU {s['cpu_s'] * 1e3:.0f} ms, VmRSS {s['rss_kib']:,} KiB, VmHWM {s['hwm_kib']:,} KiB, "
                  f"{s['threads']} threads")

        real = os.path.join(tmp, "real")
        names = real_workspace(real, args.crates)
        generated = os.path.join(tmp, "generated")
        os.makedirs(generated)
        generated_names = generate_workspace(generated, args.generated_crates, seed=args.seed)
        runs = {}
        for key, ws, members in (
            ("real", real, [os.path.join(real, "crates", n) for n in names]),
            ("generated", generated, [os.path.join(generated, "crates", n) for n in generated_names]),
        ):
            runs[key] = latency(binary, ws, members, args.edits, args.seed)
            runs[key]["crates"] = len(members)
            r = runs[key]
            print(f"{len(members)} crates ({key}), {r['edits']} edits: write -> event median "
                  f"{r['event_median_s'] * 1e3:.1f} ms, slowest {r['event_max_s'] * 1e3:.1f} ms; write -> "
                  f"dependency graph asked again median {r['answer_median_s'] * 1e3:.1f} ms, slowest "
                  f"{r['answer_max_s'] * 1e3:.1f} ms; {r['extra_events']} events beyond one per edit")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    if args.json:
        with open(args.json, "w") as f:
            json.dump({"idle": still, "latency": runs}, f, indent=2)


if __name__ == "__main__":
    main()
