"""Named pipes and devices where the program expects files (a cloned repository can
carry them): every reader answers at once, as for a file that cannot be read, and
the process's memory stays flat. A reader that waits on the pipe or reads the device
to its end fails here by timeout or by the memory guard, never by hanging the suite
or exhausting the machine.
"""

import contextlib
import http.client
import os
import subprocess
import threading
import unittest

import qmserver
import qmtest
from qmtest import WorkspaceTestCase, package, under, workspace_manifest

NOT_REGULAR = "Not a regular file"
ANSWER_SECONDS = 10  # generous: a correct reader answers in milliseconds
MEMORY_LIMIT_KB = 512 * 1024
MEMORY_GROWTH_KB = 64 * 1024


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class MemoryGuard:
    """Kills `pid` once its resident memory passes the limit; remembers the peak."""

    def __init__(self, pid):
        self.pid = pid
        self.peak_kb = rss_kb(pid)
        self.killed = False
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._stop.wait(0.02):
            rss = rss_kb(self.pid)
            self.peak_kb = max(self.peak_kb, rss)
            if rss > MEMORY_LIMIT_KB:
                self.killed = True
                try:
                    os.kill(self.pid, 9)
                except ProcessLookupError:
                    pass
                return

    def stop(self):
        self._stop.set()
        self._thread.join()


def special_files():
    """(label, maker): each maker puts a special file at a path."""
    return [
        ("named pipe", os.mkfifo),
        ("link to /dev/zero", lambda path: os.symlink("/dev/zero", path)),
    ]


def replace_with(path, make):
    if os.path.isdir(path) and not os.path.islink(path):
        raise AssertionError(f"{path} is a directory")
    if os.path.lexists(path):
        os.remove(path)
    make(path)


def member_workspace():
    return {
        "Cargo.toml": workspace_manifest(["crates/*"]),
        **under("crates/p", package("p")),
        "crates/p/src/x.rs": "use crate::y;\n",
        "crates/p/src/y.rs": "",
    }


class ValidateTest(WorkspaceTestCase):
    """`validate` reads the root manifest, the member manifests and the definition."""

    def run_guarded(self, ws):
        proc = subprocess.Popen(
            [qmtest.BIN, "-d", ws, "validate"],
            env=qmtest.base_env(DEV_MODE="1"),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        guard = MemoryGuard(proc.pid)
        try:
            out, err = proc.communicate(timeout=ANSWER_SECONDS)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail(f"validate did not end within {ANSWER_SECONDS} s")
        finally:
            guard.stop()
        self.assertFalse(guard.killed, "validate passed the memory limit")
        return proc.returncode, out.decode("utf-8", "backslashreplace"), err.decode("utf-8", "backslashreplace")

    def test_every_file_validate_reads(self):
        cases = [
            ("Cargo.toml", 101, "Failed to read {ws}/Cargo.toml: {cause}\nFailed to parse root manifest\n"),
            (
                "crates/p/Cargo.toml",
                101,
                "Failed to read {ws}/crates/p/Cargo.toml: {cause}\n"
                "Failed to read package manifest {ws}/crates/p/Cargo.toml\n",
            ),
            (qmtest.DEFINITION, 2, "Failed to run validation {cause}\n"),
        ]
        for label, make in special_files():
            for rel, status, stderr in cases:
                with self.subTest(label=label, file=rel):
                    ws = self.workspace(member_workspace())
                    replace_with(os.path.join(ws, rel), make)
                    self.assertEqual(
                        self.run_guarded(ws), (status, "", stderr.format(ws=ws, cause=NOT_REGULAR))
                    )

    def test_rust_sources_are_not_read_by_validate(self):
        for label, make in special_files():
            with self.subTest(label):
                ws = self.workspace(member_workspace())
                replace_with(os.path.join(ws, "crates/p/src/x.rs"), make)
                self.assertEqual(self.run_guarded(ws), (0, qmtest.ALL_CLEAR, ""))


class ServerTest(WorkspaceTestCase):
    """The package lookup, the module graph's source reads and the line counter,
    reached through HTTP on one server per special file."""

    def request(self, path):
        conn = qmserver.connection(timeout=ANSWER_SECONDS)
        try:
            conn.request("GET", path)
            response = conn.getresponse()
            return response.status, response.read().decode("utf-8", "backslashreplace")
        except (TimeoutError, http.client.HTTPException, OSError) as error:
            self.fail(f"GET {path} got no answer within {ANSWER_SECONDS} s: {error!r}")
        finally:
            conn.close()

    @contextlib.contextmanager
    def serve(self, ws):
        """A server on `ws` and its memory guard, both ended when the block is left."""
        with qmserver.UiServer(ws) as server:
            guard = MemoryGuard(server.proc.pid)
            try:
                yield server, guard
            finally:
                guard.stop()

    def check_flat(self, guard, before_kb):
        self.assertFalse(guard.killed, "the server passed the memory limit")
        self.assertLess(guard.peak_kb - before_kb, MEMORY_GROWTH_KB, "the server's memory grew")

    def test_rust_source_and_line_counter(self):
        for label, make in special_files():
            with self.subTest(label):
                ws = self.workspace(member_workspace())
                replace_with(os.path.join(ws, "crates/p/src/x.rs"), make)
                with self.serve(ws) as (server, guard):
                    before = rss_kb(server.proc.pid)
                    status, body = self.request("/api/packages/p/graph")
                    self.assertEqual(status, 200, body)
                    # The module is there, without the dependency its text would give.
                    self.assertIn('"module_amount":3', body)
                    self.assertIn('"deps_amount":0', body)
                    self.assertEqual(self.request("/api/package-metrics?package=p"), (400, NOT_REGULAR))
                    self.check_flat(guard, before)

    def test_package_lookup_by_manifest_name(self):
        for label, make in special_files():
            with self.subTest(label):
                ws = self.workspace({**member_workspace(), "other/q/src/": None})
                replace_with(os.path.join(ws, "other/q/Cargo.toml"), make)
                with self.serve(ws) as (server, guard):
                    before = rss_kb(server.proc.pid)
                    # The lookup of a name that is nowhere passes every manifest, the special one too.
                    self.assertEqual(
                        self.request("/api/packages/nowhere/graph"), (400, "Package could not be found ")
                    )
                    self.assertEqual(self.request("/api/packages/p/graph")[0], 200)
                    self.check_flat(guard, before)

    def test_definition(self):
        for label, make in special_files():
            with self.subTest(label):
                ws = self.workspace(member_workspace())
                replace_with(os.path.join(ws, qmtest.DEFINITION), make)
                with self.serve(ws) as (server, guard):
                    before = rss_kb(server.proc.pid)
                    self.assertEqual(self.request("/api/architecture"), (500, NOT_REGULAR))
                    self.assertEqual(self.request("/api/validations"), (500, NOT_REGULAR))
                    self.check_flat(guard, before)


if __name__ == "__main__":
    unittest.main()
