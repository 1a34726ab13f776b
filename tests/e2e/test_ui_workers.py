"""Slow requests do not hold up light ones.

Package graphs of a package with a very large source file keep the server busy
for a while; with more of them in flight than the machine has cores, the web
app's shell, a definition read and the definition's schema must still be
answered before any of them. The tests check the order in which answers arrive,
never how long they take.
"""

import os
import socket
import threading
import time
import unittest

import qmserver
from qmtest import DEFINITION, WorkspaceTestCase, definition, package, pretty, under, workspace_manifest
from test_ui_server import read_raw


def big_source(lines):
    body = "".join(f"pub fn f{i}(x: u32) -> u32 {{ let y = x + 1; y * 2 }}\n" for i in range(lines))
    return "use crate::m::X;\n" + body


def get(path):
    return f"GET {path} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n".encode()


class WorkerLaneTest(WorkspaceTestCase):
    def setUp(self):
        super().setUp()
        self.finished = []
        self.lock = threading.Lock()

    def big_workspace(self, extra_files=None):
        # Large enough that a graph takes seconds in an optimised (sanitizer) build too,
        # so the slow requests are still in flight when the light ones arrive.
        files = package("big")
        files.update({"src/lib.rs": big_source(600_000), "src/m.rs": "pub struct X;\n"})
        files.update(extra_files or {})
        return {"Cargo.toml": workspace_manifest(members=["crates/*"]), **under("crates/big", files)}

    def fetch(self, name, request):
        with socket.create_connection(("127.0.0.1", qmserver.PORT), timeout=300) as sock:
            sock.sendall(request)
            data = read_raw(sock)
        with self.lock:
            self.finished.append((name, data.split(b"\r\n", 1)[0], data.split(b"\r\n\r\n", 1)[-1]))

    def start_slow(self, requests):
        """Starts the slow requests, one connection each, in this order."""
        threads = []
        for name, request in requests:
            thread = threading.Thread(target=self.fetch, args=(name, request))
            thread.start()
            threads.append(thread)
            time.sleep(0.1)  # the order in which the server takes them up; nothing below depends on its length
        time.sleep(0.5)  # let the server take them all up; the order below does not depend on it
        return threads

    def test_light_requests_finish_before_slow_ones(self):
        ws = self.workspace(self.big_workspace())
        server = qmserver.start_server(self, ws)

        slow_count = (os.cpu_count() or 1) + 1
        slow = self.start_slow([(f"graph {i}", get("/api/packages/big/graph")) for i in range(slow_count)])
        self.fetch("shell", get("/"))
        self.fetch("definition", get("/api/architecture"))
        for thread in slow:
            thread.join()

        names = [name for name, _, _ in self.finished]
        self.assertEqual(names[:2], ["shell", "definition"], names)
        self.assertEqual({status for _, status, _ in self.finished}, {b"HTTP/1.1 200 OK"}, names)
        self.assertTrue(server.running())

    def test_schema_is_answered_while_every_worker_is_busy(self):
        # The graphs take every heavy worker first; the evidence requests queue behind
        # them, so none of the slow answers can come before the schema unless the
        # schema waited for a worker.
        uses = "".join(f"pub fn g{i}() {{ dep::f(); }}\n" for i in range(100_000))
        files = self.big_workspace({"src/uses.rs": uses, "Cargo.toml": package("big", ["dep"])["Cargo.toml"]})
        files.update(under("crates/dep", package("dep")))
        files[DEFINITION] = pretty(
            definition(
                layers=[("Big", ["big"]), ("Dep", ["dep"])],
                packages=[("big", ["dep"]), ("dep", [])],
                violations=[("big", "Big", "dep", "Dep")],
            )
        )
        ws = self.workspace(files)
        server = qmserver.start_server(self, ws)

        workers = os.cpu_count() or 1
        slow = self.start_slow(
            [(f"graph {i}", get("/api/packages/big/graph")) for i in range(workers + 1)]
            + [(f"evidence {i}", get("/api/evidence")) for i in range(workers)]
        )
        self.fetch("schema", get("/api/schema"))
        for thread in slow:
            thread.join()

        names = [name for name, _, _ in self.finished]
        self.assertEqual(names[0], "schema", names)
        self.assertEqual({status for _, status, _ in self.finished}, {b"HTTP/1.1 200 OK"}, names)
        repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        with open(os.path.join(repo, "schema", "architecture-def.schema.json"), "rb") as f:
            self.assertEqual(self.finished[0][2], f.read())
        self.assertTrue(server.running())


if __name__ == "__main__":
    unittest.main()
