"""Requests from another machine: refused unless QUILLMARK_ALLOW_REMOTE=1.

The other machine is a second network namespace joined to the server's by a veth
pair. Both namespaces are created here, so the test addresses (198.18.0.0/15, the
range set aside for benchmarking) exist only inside them and no packet leaves this
machine. Needs root (namespaces, nsenter); skipped otherwise.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import qmserver
import qmtest
from qmtest import WorkspaceTestCase, base_env, definition, package, pretty, under, workspace_manifest

SERVER_ADDRESS = "198.18.0.1"
CLIENT_ADDRESS = "198.18.0.2"
REFUSED = "Requests from other machines are refused; set QUILLMARK_ALLOW_REMOTE=1 to allow them"

# One HTTP request from inside a namespace; prints {"status", "body"} as JSON.
CLIENT = """
import http.client, json, sys
host, method, target, body = sys.argv[1:5]
conn = http.client.HTTPConnection(host, 5065, timeout=30)
headers = {"Content-Type": "application/json"} if body else {}
conn.request(method, target, body=body.encode() or None, headers=headers)
response = conn.getresponse()
print(json.dumps({"status": response.status, "body": response.read().decode()}))
"""

# The definition is stale: a validation that ran would rewrite it.
STALE = definition(layers=[("App", ["app"])], packages=[("app", ["old"])])


def _run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=60)


class Namespaces:
    """Two network namespaces, each held by a `sleep` process, joined by a veth pair."""

    def __init__(self):
        self.holders = []

    def create(self):
        for tool in ("unshare", "nsenter", "ip"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"{tool} is not installed")
        if os.geteuid() != 0:
            raise unittest.SkipTest("network namespaces need root")
        for _ in range(2):
            holder = subprocess.Popen(["unshare", "--net", "sleep", "600"])
            self.holders.append(holder)
            self._wait_for_own_namespace(holder)
        server, client = (str(p.pid) for p in self.holders)
        steps = [
            (server, ["ip", "link", "set", "lo", "up"]),
            (client, ["ip", "link", "set", "lo", "up"]),
            (server, ["ip", "link", "add", "qmserver", "type", "veth", "peer", "name", "qmclient", "netns", client]),
            (server, ["ip", "addr", "add", f"{SERVER_ADDRESS}/24", "dev", "qmserver"]),
            (server, ["ip", "link", "set", "qmserver", "up"]),
            (client, ["ip", "addr", "add", f"{CLIENT_ADDRESS}/24", "dev", "qmclient"]),
            (client, ["ip", "link", "set", "qmclient", "up"]),
        ]
        for pid, command in steps:
            result = _run(["nsenter", "-t", pid, "-n", *command])
            if result.returncode != 0:
                self.destroy()
                raise unittest.SkipTest(f"cannot set up the namespaces: {' '.join(command)}: {result.stderr.strip()}")

    def _wait_for_own_namespace(self, holder):
        """Until `unshare` has made its namespace, entering the holder enters ours."""
        ours = os.readlink("/proc/self/ns/net")
        deadline = time.monotonic() + 10
        while True:
            try:
                if os.readlink(f"/proc/{holder.pid}/ns/net") != ours:
                    return
            except OSError:
                pass
            if holder.poll() is not None or time.monotonic() > deadline:
                self.destroy()
                raise unittest.SkipTest("cannot create a network namespace")
            time.sleep(0.01)

    def enter(self, which):
        """The command prefix that runs a program inside the `server` or `client` namespace."""
        return ["nsenter", "-t", str(self.holders[0 if which == "server" else 1].pid), "-n"]

    def destroy(self):
        for holder in self.holders:
            holder.kill()
            holder.wait()
        self.holders = []


class RemotePeerTest(WorkspaceTestCase):
    def setUp(self):
        super().setUp()
        if not qmtest.BIN:
            self.skipTest("QUILLMARK_BIN is not set")
        self.namespaces = Namespaces()
        self.namespaces.create()
        self.addCleanup(self.namespaces.destroy)
        self.ws = self.workspace(
            {"Cargo.toml": workspace_manifest(members=["crates/*"]), **under("crates/app", package("app"))}
        )
        with open(os.path.join(self.ws, qmtest.DEFINITION), "w") as f:
            f.write(pretty(STALE))

    def start_server(self, **env):
        """The server inside the server namespace, where its port is its own."""
        out = tempfile.NamedTemporaryFile(prefix="qm-remote-", delete=False)
        self.addCleanup(os.remove, out.name)
        proc = subprocess.Popen(
            [*self.namespaces.enter("server"), qmtest.BIN, "-d", self.ws, "ui"],
            env=base_env(DEV_MODE="1", **env),
            stdin=subprocess.DEVNULL,
            stdout=out,
            stderr=subprocess.DEVNULL,
        )
        self.addCleanup(self.stop, proc)
        deadline = time.monotonic() + qmserver.START_WAIT_SECONDS
        while True:
            with open(out.name, encoding="utf-8") as f:
                if f.read() == qmserver.START_LINE:
                    return proc
            if proc.poll() is not None or time.monotonic() > deadline:
                self.fail(f"the server did not start (status {proc.poll()})")
            time.sleep(0.05)

    @staticmethod
    def stop(proc):
        proc.kill()
        proc.wait()

    def request(self, side, host, method, target, body=""):
        result = _run([*self.namespaces.enter(side), "python3", "-c", CLIENT, host, method, target, body])
        self.assertEqual(result.returncode, 0, result.stderr)
        answer = json.loads(result.stdout)
        return answer["status"], answer["body"]

    def definition_text(self):
        with open(os.path.join(self.ws, qmtest.DEFINITION), encoding="utf-8") as f:
            return f.read()

    def test_other_machines_are_refused_by_default(self):
        self.start_server()
        for method, target, body in [
            ("GET", "/", ""),
            ("GET", "/api/validations", ""),
            ("GET", "/api/events", ""),
            ("GET", "/api/architecture", ""),
            ("POST", "/api/architecture", json.dumps(STALE)),
        ]:
            with self.subTest(method=method, target=target):
                self.assertEqual(self.request("client", SERVER_ADDRESS, method, target, body), (403, REFUSED))
        self.assertEqual(self.definition_text(), pretty(STALE))
        # The same server answers this machine on loopback.
        status, body = self.request("server", "127.0.0.1", "GET", "/api/architecture")
        self.assertEqual((status, json.loads(body)), (200, STALE))

    def test_other_machines_are_served_when_allowed(self):
        for value in ["0", "yes", ""]:
            with self.subTest(QUILLMARK_ALLOW_REMOTE=value):
                server = self.start_server(QUILLMARK_ALLOW_REMOTE=value)
                self.assertEqual(self.request("client", SERVER_ADDRESS, "GET", "/api/validations"), (403, REFUSED))
                self.stop(server)
        self.start_server(QUILLMARK_ALLOW_REMOTE="1")
        status, body = self.request("client", SERVER_ADDRESS, "GET", "/api/validations")
        self.assertEqual((status, body), (200, "[]"))
        self.assertNotEqual(self.definition_text(), pretty(STALE))  # the validation ran and synced


if __name__ == "__main__":
    unittest.main()
