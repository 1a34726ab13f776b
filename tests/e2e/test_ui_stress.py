"""Many clients at once against the real `ui` server: saves, validations and reads interleave.

32 keep-alive connections, each on its own thread, send about 5,000 requests in all:
POST /api/architecture with documents that differ, GET /api/validations and
GET /api/architecture. Every answer must be complete and well formed, and every
read of architecture-def.json, taken after each step, must be one of the states
that a request could have left, never a torn or mixed file.
"""

import json
import os
import threading
import time
import unittest

import qmserver
from qmtest import DEFINITION, WorkspaceTestCase, definition, package, pretty, under, violation, workspace_manifest

CLIENTS = 32
STEPS_PER_CLIENT = 157  # 32 * 157 = 5,024 requests
# Only an upper bound on the run: once it has passed, the clients stop early.
DEADLINE_SECONDS = 50

WORKSPACE = {
    "Cargo.toml": workspace_manifest(members=["crates/*"]),
    **under("crates/app", package("app", ("core",))),
    **under("crates/core", package("core")),
}
VIOLATIONS = [violation("app", "App", "core", "Domain")]


def document(tag):
    """A definition that a validation leaves as it is: its dependency lists match the
    workspace and it already holds its own violations. Documents differ only in text
    that no service reads, so every file state is exactly one posted document."""
    doc = definition(
        layers=[("App", ["app"]), ("Domain", ["core"])],
        packages=[("app", ["core"]), ("core", [])],
        domains=[{"name": f"d-{tag}", "description": tag * 3, "dsl": "", "domain_type": "Generic", "packages": []}],
        violations=[tuple(v.values()) for v in VIOLATIONS],
    )
    doc["layers"][0]["description"] = f"layer of {tag}"
    return doc


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


class ConcurrentClientsTest(WorkspaceTestCase):
    def test_interleaved_saves_validations_and_reads(self):
        ws = self.workspace(WORKSPACE)
        path = os.path.join(ws, DEFINITION)
        server = qmserver.start_server(self, ws)

        initial = document("initial")
        # File form and wire form of every document a request may have stored. A
        # document is added before it is sent, since the file may change before the
        # answer comes back.
        stored_files = {pretty(initial)}
        stored_wire = {compact(initial)}
        conn = qmserver.connection()
        conn.request("POST", "/api/architecture", body=compact(initial), headers={"Content-Type": "application/json"})
        response = conn.getresponse()
        self.assertEqual((response.status, response.read().decode()), (200, compact(initial)))
        conn.close()

        failures = []
        done = [0] * CLIENTS
        deadline = time.monotonic() + DEADLINE_SECONDS

        def fail(client, step, what):
            failures.append(f"client {client} step {step}: {what}")

        def client(index):
            conn = qmserver.connection(timeout=30)
            first_socket = None
            try:
                for step in range(STEPS_PER_CLIENT):
                    if time.monotonic() > deadline or len(failures) > 20:
                        return
                    kind = (index + step) % 3
                    if kind == 0:
                        doc = document(f"{index}-{step}")
                        body = compact(doc)
                        stored_files.add(pretty(doc))
                        stored_wire.add(body)
                        conn.request("POST", "/api/architecture", body=body, headers={"Content-Type": "application/json"})
                    elif kind == 1:
                        conn.request("GET", "/api/validations")
                    else:
                        conn.request("GET", "/api/architecture")
                    response = conn.getresponse()
                    text = response.read().decode("utf-8", "backslashreplace")
                    if response.status != 200 or response.getheader("Content-Type") != "application/json":
                        fail(index, step, f"answer {response.status} {response.getheaders()} {text[:200]!r}")
                        return
                    try:
                        json.loads(text)
                    except ValueError as error:
                        fail(index, step, f"answer is not JSON ({error}): {text[:200]!r}")
                    if kind == 0 and text != body:
                        fail(index, step, f"POST echoed {text[:200]!r}")
                    if kind == 1 and text != compact(VIOLATIONS):
                        fail(index, step, f"validation answered {text[:200]!r}")
                    if kind == 2 and text not in stored_wire:
                        fail(index, step, f"GET answered a state nobody stored: {text[:200]!r}")
                    first_socket = first_socket or conn.sock
                    if conn.sock is not first_socket:
                        fail(index, step, "the keep-alive connection was not kept")
                        return

                    with open(path, "rb") as f:
                        on_disk = f.read().decode("utf-8", "backslashreplace")
                    try:
                        json.loads(on_disk)
                    except ValueError as error:
                        fail(index, step, f"file is not JSON ({error}): {on_disk[:200]!r}")
                    if on_disk not in stored_files:
                        fail(index, step, f"file holds a state nobody stored: {on_disk[:300]!r}")
                    done[index] += 1
            except Exception as error:  # a reset, a timeout: report it with its step
                fail(index, done[index], repr(error))
            finally:
                conn.close()

        threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

        self.assertEqual(failures[:20], [])
        self.assertTrue(server.running())
        self.assertEqual(server.stderr(), "")
        if sum(done) < CLIENTS * STEPS_PER_CLIENT:
            print(f"\nstopped at the time bound after {sum(done)} of {CLIENTS * STEPS_PER_CLIENT} requests")
        self.assertGreater(sum(done), 0)
        with open(path, "rb") as f:
            self.assertIn(f.read().decode(), stored_files)


if __name__ == "__main__":
    unittest.main()
