"""Runs the real `quillmark ui` server for end-to-end tests.

The port is fixed (5065) and shared with every other test that starts the
server, so a running server always holds an exclusive lock on
/tmp/quillmark-port-5065.lock: take it before starting, release it only after
the process is gone.
"""

import fcntl
import http.client
import os
import socket
import subprocess
import tempfile
import time
import unittest

import qmtest

PORT = 5065
# A run in a network namespace of its own may name its own lock.
LOCK_PATH = os.environ.get("QUILLMARK_PORT_LOCK", "/tmp/quillmark-port-5065.lock")
START_LINE = "\U0001F680 Server started at http://0.0.0.0:5065\n"

# Upper bounds for waiting on other people's servers and on our own start-up;
# they only turn a hang into a failure.
LOCK_WAIT_SECONDS = 900
START_WAIT_SECONDS = 30


class PortLock:
    """Exclusive flock on LOCK_PATH, waited for at most LOCK_WAIT_SECONDS."""

    def __init__(self):
        self._fd = None

    def acquire(self):
        fd = os.open(LOCK_PATH, os.O_RDWR | os.O_CREAT, 0o666)
        deadline = time.monotonic() + LOCK_WAIT_SECONDS
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    os.close(fd)
                    raise RuntimeError(f"{LOCK_PATH} stayed locked for {LOCK_WAIT_SECONDS} s")
                time.sleep(0.1)
        self._fd = fd

    def release(self):
        if self._fd is not None:
            fcntl.flock(self._fd, fcntl.LOCK_UN)
            os.close(self._fd)
            self._fd = None

    def __enter__(self):
        self.acquire()
        return self

    def __exit__(self, *exc):
        self.release()


class UiServer:
    """`quillmark -d <workspace> ui` with DEV_MODE=1, output captured in files.

    Standard output and error go to files rather than pipes: a handler writes its
    error line before it sends the response, so once a response has arrived the
    line is already in the file and can be read without waiting.
    """

    def __init__(self, workspace, env=None):
        self.workspace = workspace
        self.env = qmtest.base_env(DEV_MODE="1") if env is None else env
        self.proc = None
        self._lock = PortLock()
        self._outdir = None

    def start(self):
        if not qmtest.BIN:
            raise unittest.SkipTest("QUILLMARK_BIN is not set")
        self._lock.acquire()
        try:
            self._outdir = tempfile.mkdtemp(prefix="qm-server-")
            with open(self._path("stdout"), "wb") as out, open(self._path("stderr"), "wb") as err:
                self.proc = subprocess.Popen(
                    [qmtest.BIN, "-d", self.workspace, "ui"],
                    env=self.env,
                    stdin=subprocess.DEVNULL,
                    stdout=out,
                    stderr=err,
                )
            self._wait_until_serving()
        except BaseException:
            self.stop()
            raise
        return self

    def _wait_until_serving(self):
        deadline = time.monotonic() + START_WAIT_SECONDS
        while True:
            status = self.proc.poll()
            if status is not None:
                raise AssertionError(
                    f"server ended with status {status} before serving\n"
                    f"stdout: {self.stdout()!r}\nstderr: {self.stderr()!r}"
                )
            if self.stdout() and _port_answers():
                return
            if time.monotonic() > deadline:
                raise AssertionError(
                    f"server did not answer on port {PORT} within {START_WAIT_SECONDS} s\n"
                    f"stdout: {self.stdout()!r}\nstderr: {self.stderr()!r}"
                )
            time.sleep(0.02)

    def stop(self):
        """Kills the process by its PID, waits for it, then releases the port lock."""
        try:
            if self.proc is not None and self.proc.poll() is None:
                self.proc.kill()
            if self.proc is not None:
                self.proc.wait(timeout=30)
        finally:
            self._lock.release()

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def _path(self, name):
        return os.path.join(self._outdir, name)

    def _read(self, name):
        with open(self._path(name), "rb") as f:
            return f.read().decode("utf-8", "backslashreplace")

    def stdout(self):
        return self._read("stdout")

    def stderr(self):
        return self._read("stderr")

    def cleanup(self):
        self.stop()
        if self._outdir is not None:
            for name in ("stdout", "stderr"):
                try:
                    os.remove(self._path(name))
                except FileNotFoundError:
                    pass
            os.rmdir(self._outdir)
            self._outdir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()


def _port_answers():
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=1):
            return True
    except OSError:
        return False


def connection(timeout=30):
    """A keep-alive HTTP/1.1 connection to the server on loopback."""
    return http.client.HTTPConnection("127.0.0.1", PORT, timeout=timeout)


def request(method, path, body=None, headers=None):
    """One request on a fresh connection: (status, Content-Type, body as text)."""
    conn = connection()
    try:
        conn.request(method, path, body=body, headers=headers or {})
        response = conn.getresponse()
        return response.status, response.getheader("Content-Type"), response.read().decode("utf-8")
    finally:
        conn.close()


def start_server(test, workspace, env=None):
    """Starts a server for `test` (a TestCase) and registers its cleanup; returns it."""
    server = UiServer(workspace, env=env)
    test.addCleanup(server.cleanup)
    return server.start()
