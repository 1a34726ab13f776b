"""The server follows the workspace and tells open pages over GET /api/events.

Every test runs the real server on a real directory tree, changes files the way
editors, `git` and other commands do, and reads the event stream over real HTTP.
"""

import json
import os
import queue
import shutil
import signal
import socket
import threading
import time
import unittest

import qmserver
import qmtest
from qmtest import WorkspaceTestCase, definition, package, pretty, under, workspace_manifest

# A change must reach the stream within this long (coalescing waits at most 0.5 s).
WITHIN = 1.0
# After an event, this long without another shows that the burst gave one event.
SETTLE = 1.2
# Comparing file times happens every 2 s when the system cannot watch.
POLL_WITHIN = 4.5
MAX_STREAMS = 64
TOO_MANY = (
    f"Too many open event streams: at most {MAX_STREAMS} pages can follow the workspace at once; "
    "close some of them and reload"
)


class EventStream:
    """A raw HTTP/1.1 client of GET /api/events that decodes the chunked body
    and the event-stream text on a thread of its own."""

    def __init__(self, headers=None, target="/api/events", host="localhost:5065"):
        self.sock = socket.create_connection(("127.0.0.1", qmserver.PORT), timeout=30)
        lines = [f"GET {target} HTTP/1.1", f"Host: {host}"]
        lines += [f"{k}: {v}" for k, v in (headers or {}).items()]
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        self.events = queue.Queue()
        self.comments = []
        self.retry = None
        self.ended_cleanly = False
        self.closed = threading.Event()
        self._raw = b""
        head = self._read_until(b"\r\n\r\n")
        status_line, *header_lines = head.decode("latin-1").split("\r\n")
        self.status = int(status_line.split(" ")[1])
        self.headers = {}
        for line in header_lines:
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()
        if self.status != 200:
            length = int(self.headers.get("content-length", "0"))
            while len(self._raw) < length:
                self._fill()
            self.body = self._raw[:length].decode()
            self.close()
            return
        self.body = None
        self._thread = threading.Thread(target=self._read_body, daemon=True)
        self._thread.start()

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self._raw += data

    def _read_until(self, marker):
        while marker not in self._raw:
            self._fill()
        head, _, self._raw = self._raw.partition(marker)
        return head

    def _read_exact(self, count):
        while len(self._raw) < count:
            self._fill()
        data, self._raw = self._raw[:count], self._raw[count:]
        return data

    def _read_body(self):
        text = ""
        try:
            self.sock.settimeout(None)
            while True:
                size = int(self._read_until(b"\r\n").split(b";")[0], 16)
                if size == 0:
                    self._read_until(b"\r\n")
                    self.ended_cleanly = True
                    return
                text += self._read_exact(size).decode()
                self._read_exact(2)
                while "\n\n" in text:
                    block, text = text.split("\n\n", 1)
                    self._parse(block)
        except (EOFError, OSError, ValueError):
            return
        finally:
            self.closed.set()

    def _parse(self, block):
        event, data = None, []
        for line in block.split("\n"):
            if line.startswith(":"):
                self.comments.append(line[1:].strip())
            elif line.startswith("retry:"):
                self.retry = int(line[6:].strip())
            elif line.startswith("event:"):
                event = line[6:].strip()
            elif line.startswith("data:"):
                data.append(line[5:].strip())
        if event is not None or data:
            self.events.put((event, json.loads("\n".join(data))))

    def next_event(self, timeout=WITHIN):
        try:
            return self.events.get(timeout=timeout)
        except queue.Empty:
            return None

    def events_for(self, seconds):
        found = []
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            event = self.next_event(left)
            if event is not None:
                found.append(event)
        return found

    def close(self):
        # A close alone would wait for the reading thread's recv; shutdown ends it.
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self.sock.close()
        except OSError:
            pass


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def rename_save(path, text):
    """What editors that never write over a file do: a new file renamed over it."""
    with open(path + "~", "w", encoding="utf-8") as f:
        f.write(text)
    os.rename(path + "~", path)


def delete_then_create(path, text):
    os.remove(path)
    write(path, text)


DEFINITION = definition(layers=[("Core", ["core"]), ("App", ["app"])], packages=[("core", []), ("app", ["core"])])


class LiveRefreshTest(WorkspaceTestCase):
    def setUp(self):
        super().setUp()
        self.ws = self.workspace(
            {
                "Cargo.toml": workspace_manifest(members=["crates/*"]),
                **under("crates/core", package("core")),
                **under("crates/app", package("app", ["core"])),
                "crates/app/src/net/mod.rs": "pub mod tcp;\n",
                "crates/app/src/net/tcp.rs": "pub fn f() {}\n",
                "target/debug/.fingerprint/x": "",
                "target/CACHEDIR.TAG": "Signature: 8a477f597d28d172789f06886806bc55\n",
            }
        )
        write(self.path(qmtest.DEFINITION), pretty(DEFINITION))

    def path(self, rel):
        return os.path.join(self.ws, rel)

    def start(self, **kwargs):
        return qmserver.start_server(self, self.ws, **kwargs)

    def connection(self):
        conn = qmserver.connection()
        self.addCleanup(conn.close)
        return conn

    def stream(self, **kwargs):
        stream = EventStream(**kwargs)
        self.addCleanup(stream.close)
        return stream

    def expect(self, stream, changed, within=WITHIN, what=""):
        """Exactly one event for one change: the kinds named, within the time given."""
        event = stream.next_event(within)
        self.assertIsNotNone(event, f"no event within {within} s for {what}")
        name, data = event
        self.assertEqual(name, "change")
        self.assertEqual(sorted(data["changed"]), sorted(changed), what)
        self.assertIsInstance(data["revision"], str)
        self.assertEqual(stream.events_for(SETTLE), [], f"more than one event for {what}")
        return data["revision"]

    def expect_none(self, stream, what, seconds=SETTLE):
        self.assertEqual(stream.events_for(seconds), [], f"an event for {what}")

    def test_each_kind_of_change_gives_one_event(self):
        self.start()
        stream = self.stream()
        app_lib = self.path("crates/app/src/lib.rs")
        manifest = self.path("crates/app/Cargo.toml")
        cases = [
            ("a member's manifest written", lambda: write(manifest, package("app")["Cargo.toml"]), ["manifests"]),
            ("a source written", lambda: write(app_lib, "pub fn g() {}\n"), ["sources"]),
            ("a source saved by rename", lambda: rename_save(app_lib, "pub fn h() {}\n"), ["sources"]),
            ("a manifest deleted and created", lambda: delete_then_create(manifest, package("app", ["core"])["Cargo.toml"]), ["manifests"]),
            ("a nested module saved by rename", lambda: rename_save(self.path("crates/app/src/net/tcp.rs"), "//\n"), ["sources"]),
            ("the definition written by another program", lambda: write(self.path(qmtest.DEFINITION), pretty(definition())), ["definition"]),
            ("the baseline created", lambda: write(self.path("architecture-baseline.json"), "{}"), ["baseline"]),
            ("the baseline saved by rename", lambda: rename_save(self.path("architecture-baseline.json"), "{ }"), ["baseline"]),
            ("the root manifest written", lambda: write(self.path("Cargo.toml"), workspace_manifest(members=["crates/*"], extra="\n")), ["manifests"]),
            ("a new module directory", lambda: write(self.path("crates/core/src/io/mod.rs"), "\n"), ["sources"]),
            ("a source in the new module directory", lambda: write(self.path("crates/core/src/io/mod.rs"), "//\n"), ["sources"]),
            ("a new member copied in", lambda: shutil.copytree(self.path("crates/core"), self.path("crates/extra")), ["manifests", "sources"]),
            ("a source of the new member", lambda: write(self.path("crates/extra/src/lib.rs"), "//\n"), ["sources"]),
            ("a new member's files written one by one", lambda: (write(self.path("crates/fresh/Cargo.toml"), package("fresh")["Cargo.toml"]), write(self.path("crates/fresh/src/lib.rs"), "\n")), ["manifests", "sources"]),
            ("a member removed", lambda: shutil.rmtree(self.path("crates/extra")), ["manifests", "sources"]),
        ]
        for what, change, changed in cases:
            with self.subTest(what):
                change()
                self.expect(stream, changed, what=what)
        # Files that are not the workspace's: build output, version control, editor leftovers.
        os.makedirs(self.path(".git/objects"), exist_ok=True)
        for what, change in [
            ("build output", lambda: write(self.path("target/debug/lib.rs"), "x")),
            ("a new directory in build output", lambda: write(self.path("target/release/deps/a.rs"), "x")),
            ("version control", lambda: write(self.path(".git/objects/Cargo.toml"), "x")),
            ("an editor's swap file", lambda: write(self.path("crates/app/src/.lib.rs.swp"), "x")),
            ("a backup file", lambda: write(self.path("crates/app/Cargo.toml~"), "x")),
            ("an unrelated file", lambda: write(self.path("README.md"), "x")),
            ("an empty directory", lambda: os.makedirs(self.path("crates/app/src/empty"))),
        ]:
            with self.subTest(what):
                change()
                self.expect_none(stream, what, seconds=0.7)

    def test_revisions_move_on_and_every_stream_gets_the_same(self):
        self.start()
        stream = self.stream()
        lib = self.path("crates/app/src/lib.rs")
        write(lib, "// 1\n")
        first = self.expect(stream, ["sources"], what="first edit")
        write(lib, "// 2\n")
        second = self.expect(stream, ["sources"], what="second edit")
        self.assertNotEqual(first, second)
        # A stream opened later starts from now: it hears nothing about the past.
        late = self.stream()
        self.expect_none(late, "changes made before the stream opened", seconds=0.7)
        write(self.path("Cargo.toml"), workspace_manifest(members=["crates/*"], extra="# changed\n"))
        third = self.expect(late, ["manifests"], what="a change seen by the later stream")
        event = stream.next_event(0.1)
        self.assertEqual(event, ("change", {"revision": third, "changed": ["manifests"]}))
        self.assertNotIn(third, (first, second))

    def test_bursts_are_coalesced(self):
        self.start()
        stream = self.stream()
        lib = self.path("crates/app/src/lib.rs")
        for i in range(100):
            rename_save(lib, f"// save {i}\n")
        self.expect(stream, ["sources"], what="100 saves at once")
        # 100 saves spread over a second: reported at most every half second, not 100 times.
        start = time.monotonic()
        for i in range(100):
            write(lib, f"// spread save {i}\n")
            time.sleep(0.01)
        spread = time.monotonic() - start
        events = stream.events_for(spread + SETTLE)
        self.assertGreaterEqual(len(events), 1)
        self.assertLessEqual(len(events), int(spread / 0.5) + 2, events)
        self.assertTrue(all(data["changed"] == ["sources"] for _, data in events), events)

    def test_the_servers_own_writes_are_not_outside_changes(self):
        self.start()
        stream = self.stream()
        changed = definition(layers=[("Core", ["core", "app"])], packages=[("core", []), ("app", ["core"])])
        conn = self.connection()
        conn.request("POST", "/api/architecture", body=json.dumps(changed), headers={"Content-Type": "application/json"})
        self.assertEqual(conn.getresponse().read() and 200, 200)
        self.expect_none(stream, "the definition saved by the page")
        # A validation rewrites the definition's violations: the page asking again
        # after an event must not cause another event.
        for target in ["/api/validations", "/api/dependency-graph", "/api/architecture"]:
            conn.request("GET", target)
            response = conn.getresponse()
            response.read()
            self.assertEqual(response.status, 200, target)
        self.expect_none(stream, "the server's own validation")
        # Another program writing the same bytes changes nothing; other bytes do.
        with open(self.path(qmtest.DEFINITION), encoding="utf-8") as f:
            same = f.read()
        write(self.path(qmtest.DEFINITION), same)
        self.expect_none(stream, "the same bytes written again")
        write(self.path(qmtest.DEFINITION), pretty(DEFINITION))
        self.expect(stream, ["definition"], what="other bytes written by another program")
        # `validate` in another terminal is another program too.
        self.validate(self.ws)
        self.expect(stream, ["definition"], what="validate writing its violations")

    def test_the_stream_and_its_refusals(self):
        self.start()
        stream = self.stream()
        self.assertEqual(stream.headers["content-type"], "text/event-stream; charset=utf-8")
        self.assertEqual(stream.headers["cache-control"], "no-store")
        self.assertEqual(stream.headers["transfer-encoding"], "chunked")
        deadline = time.monotonic() + WITHIN
        while stream.retry is None and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(stream.retry, 2000)

        # The origin, host and cross-site policies hold for the stream as for the API.
        for headers, host, status in [
            ({"Origin": "http://127.0.0.1:5173"}, "localhost:5065", 200),
            ({"Origin": "https://example.com"}, "localhost:5065", 403),
            ({}, "attacker.example:5065", 403),
            ({"Sec-Fetch-Site": "cross-site"}, "localhost:5065", 403),
        ]:
            with self.subTest(headers=headers, host=host):
                other = self.stream(headers=headers, host=host)
                self.assertEqual(other.status, status, other.body)
                if status == 200:
                    self.assertEqual(other.headers["access-control-allow-origin"], headers["Origin"])
                other.close()

        # Other methods are not streams.
        conn = self.connection()
        conn.request("POST", "/api/events", body=b"")
        response = conn.getresponse()
        response.read()
        self.assertNotEqual(response.status, 200)

    def test_open_streams_are_capped_and_the_server_keeps_answering(self):
        self.start()
        streams = [self.stream() for _ in range(200)]
        refused = [s for s in streams if s.status != 200]
        self.assertEqual(len(streams) - len(refused), MAX_STREAMS)
        for s in refused:
            self.assertEqual((s.status, s.body), (503, TOO_MANY))
        conn = self.connection()
        conn.request("GET", "/api/architecture")
        response = conn.getresponse()
        self.assertEqual((response.status, json.loads(response.read())), (200, DEFINITION))
        # Every open stream hears a change.
        open_streams = [s for s in streams if s.status == 200]
        write(self.path("crates/core/src/lib.rs"), "// changed\n")
        for s in open_streams:
            event = s.next_event(WITHIN * 3)
            self.assertIsNotNone(event)
            self.assertEqual(event[1]["changed"], ["sources"])
        # A page that leaves gives its place to the next one.
        open_streams[0].close()
        deadline = time.monotonic() + 5
        while True:
            again = self.stream()
            if again.status == 200 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(again.status, 200)

    def test_the_stream_ends_cleanly_when_the_server_stops(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                server = self.start()
                stream = self.stream()
                server.proc.send_signal(sig)
                self.assertTrue(stream.closed.wait(10))
                self.assertTrue(stream.ended_cleanly)
                self.assertEqual(server.proc.wait(10), -sig)
                server.cleanup()

    def test_directories_removed_or_replaced_while_watched(self):
        self.start()
        stream = self.stream()
        shutil.move(self.path("crates/app"), self.path("app-moved"))
        self.expect(stream, ["manifests", "sources"], what="a member moved out")
        os.symlink(self.path("app-moved"), self.path("crates/app"))
        self.expect(stream, ["manifests", "sources"], what="a member replaced by a link")
        shutil.rmtree(self.path("crates/core/src"))
        self.expect(stream, ["sources"], what="a source tree removed")
        write(self.path("crates/core/src/lib.rs"), "\n")
        self.expect(stream, ["sources"], what="a source tree made again")
        write(self.path("crates/core/src/lib.rs"), "// again\n")
        self.expect(stream, ["sources"], what="an edit in the new source tree")
        conn = self.connection()
        conn.request("GET", "/api/architecture")
        response = conn.getresponse()
        response.read()
        self.assertEqual(response.status, 200)

    def test_without_room_for_watches_file_times_are_compared(self):
        # Test builds refuse watches beyond this count, as a full per-user limit does.
        server = self.start(env=qmtest.base_env(DEV_MODE="1", QUILLMARK_TEST_WATCH_LIMIT="2"))
        if "comparing file times" not in server.stderr():
            self.skipTest("this build has no test switches")
        stream = self.stream()
        for what, change, changed in [
            ("a manifest", lambda: write(self.path("crates/app/Cargo.toml"), package("app")["Cargo.toml"]), ["manifests"]),
            ("a source saved by rename", lambda: rename_save(self.path("crates/app/src/net/tcp.rs"), "//\n"), ["sources"]),
            ("the definition", lambda: write(self.path(qmtest.DEFINITION), pretty(definition())), ["definition"]),
            ("a new member", lambda: shutil.copytree(self.path("crates/core"), self.path("crates/more")), ["manifests", "sources"]),
        ]:
            with self.subTest(what):
                change()
                self.expect(stream, changed, within=POLL_WITHIN, what=what)
        conn = self.connection()
        conn.request("POST", "/api/architecture", body=json.dumps(DEFINITION), headers={"Content-Type": "application/json"})
        conn.getresponse().read()
        self.expect_none(stream, "the server's own write", seconds=POLL_WITHIN)
        said = [line for line in server.stderr().splitlines() if "comparing file times every 2 s" in line]
        self.assertEqual(len(said), 1, server.stderr())
        self.assertIn("fs.inotify.max_user_watches", said[0])


if __name__ == "__main__":
    unittest.main()
