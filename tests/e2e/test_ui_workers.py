"""Slow requests do not hold up light ones.

Package graphs of a package with a very large source file keep the server busy
for a while; with more of them in flight than the machine has cores, the web
app's shell and a definition read must still be answered before any of them.
The test checks the order in which answers arrive, never how long they take.
"""

import os
import socket
import threading
import time
import unittest

import qmserver
from qmtest import WorkspaceTestCase, package, under, workspace_manifest
from test_ui_server import read_raw


def big_source(lines):
    body = "".join(f"pub fn f{i}(x: u32) -> u32 {{ let y = x + 1; y * 2 }}\n" for i in range(lines))
    return "use crate::m::X;\n" + body


class WorkerLaneTest(WorkspaceTestCase):
    def test_light_requests_finish_before_slow_ones(self):
        # Large enough that a graph takes seconds in an optimised (sanitizer) build too,
        # so the slow requests are still in flight when the light ones arrive.
        sources = {"src/lib.rs": big_source(600_000), "src/m.rs": "pub struct X;\n"}
        files = package("big")
        files.update(sources)
        ws = self.workspace({"Cargo.toml": workspace_manifest(members=["crates/*"]), **under("crates/big", files)})
        server = qmserver.start_server(self, ws)

        finished = []
        lock = threading.Lock()

        def fetch(name, request):
            with socket.create_connection(("127.0.0.1", qmserver.PORT), timeout=300) as sock:
                sock.sendall(request)
                data = read_raw(sock)
            with lock:
                finished.append((name, data.split(b"\r\n", 1)[0]))

        slow_count = (os.cpu_count() or 1) + 1
        slow = [
            threading.Thread(
                target=fetch,
                args=(f"graph {i}", b"GET /api/packages/big/graph HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"),
            )
            for i in range(slow_count)
        ]
        for thread in slow:
            thread.start()
        time.sleep(0.5)  # let the server take them all up; the order below does not depend on it
        fetch("shell", b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        fetch("definition", b"GET /api/architecture HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        for thread in slow:
            thread.join()

        names = [name for name, _ in finished]
        self.assertEqual(names[:2], ["shell", "definition"], names)
        self.assertEqual({status for _, status in finished}, {b"HTTP/1.1 200 OK"}, finished)
        self.assertTrue(server.running())


if __name__ == "__main__":
    unittest.main()
