"""Usage events of `validate`, sent to a recording HTTP endpoint on the loopback interface."""

import http.server
import os
import socket
import subprocess
import threading
import unittest

from qmtest import (
    ALL_CLEAR,
    BIN,
    DEFINITION,
    RUN_TIMEOUT_SECONDS,
    WorkspaceTestCase,
    base_env,
    definition,
    package,
    pretty,
    run,
    under,
    violation_output,
    workspace_manifest,
)

EVENT_BODY = b'{"channel":"runs","event":"Validation","notify":true,"icon":"\xf0\x9f\x95\xb5"}'


class Recorder(http.server.ThreadingHTTPServer):
    """Records every request; answers with `status` and an empty body."""

    daemon_threads = True

    def __init__(self, status=200, watch=None):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.status = status
        self.watch = watch  # a path whose existence is noted at the moment of each request
        self.requests = []
        self.lock = threading.Lock()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/log"


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _record(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        watched = os.path.exists(self.server.watch) if self.server.watch else None
        with self.server.lock:
            self.server.requests.append(
                {"method": self.command, "path": self.path, "headers": self.headers, "body": body, "watched": watched}
            )
        self.send_response(self.server.status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_POST = _record
    do_GET = _record
    do_PUT = _record

    def log_message(self, *args):
        pass


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class UsageEventTest(WorkspaceTestCase):
    def recorder(self, **kwargs):
        server = Recorder(**kwargs)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()

        def stop():
            server.shutdown()
            server.server_close()
            thread.join()

        self.addCleanup(stop)
        return server

    def simple_workspace(self):
        return self.workspace({"Cargo.toml": workspace_manifest(["crates/*"]), **under("crates/a", package("a"))})

    def test_validate_posts_one_event_before_it_works(self):
        ws = self.simple_workspace()
        server = self.recorder(watch=os.path.join(ws, DEFINITION))
        self.assert_result(self.validate(ws, env=base_env(QUILLMARK_EVENT_URL=server.url)), 0, ALL_CLEAR)
        self.assertEqual(len(server.requests), 1)
        request = server.requests[0]
        self.assertEqual((request["method"], request["path"]), ("POST", "/log"))
        self.assertEqual(request["headers"].get_all("Content-Type"), ["application/json"])
        self.assertIsNone(request["headers"].get("User-Agent"))
        self.assertIsNone(request["headers"].get("Authorization"))
        self.assertEqual(request["body"], EVENT_BODY)
        self.assertEqual(len(request["body"]), 67)
        # The definition file did not exist yet when the event arrived.
        self.assertIs(request["watched"], False)

    def test_endpoint_answer_is_not_examined(self):
        for status in [200, 404, 500]:
            with self.subTest(status=status):
                ws = self.simple_workspace()
                server = self.recorder(status=status)
                self.assert_result(self.validate(ws, env=base_env(QUILLMARK_EVENT_URL=server.url)), 0, ALL_CLEAR)
                self.assertEqual(len(server.requests), 1)

    def test_event_precedes_the_outcome_of_the_run(self):
        # The event is sent whatever the run then does: violations, an unreadable definition, a stopped scan.
        violating = pretty(definition([("A", ["a"]), ("B", ["b"])], [("a", []), ("b", [])]))
        cases = {
            "violations": (
                {
                    "Cargo.toml": workspace_manifest(["crates/*"]),
                    **under("crates/a", package("a", ["b"])),
                    **under("crates/b", package("b")),
                    DEFINITION: violating,
                },
                (1, violation_output([("a", "A", "b", "B")]), ""),
            ),
            "unreadable definition": (
                {"Cargo.toml": workspace_manifest([]), DEFINITION: "{}"},
                (2, "", "Failed to run validation missing field `layers` at line 1 column 2\n"),
            ),
            "stopped scan": (
                {"Cargo.toml": '[package]\nname = "solo"\n'},
                (
                    101,
                    "",
                    "This directory doesn't seem to be a Cargo Workspace. "
                    "There is no [workspace] section in the root Cargo.toml file. \n",
                ),
            ),
        }
        for name, (files, result) in cases.items():
            with self.subTest(name):
                ws = self.workspace(files)
                server = self.recorder()
                self.assertEqual(self.validate(ws, env=base_env(QUILLMARK_EVENT_URL=server.url)), result)
                self.assertEqual([r["body"] for r in server.requests], [EVENT_BODY])

    def test_no_event(self):
        server = self.recorder()
        ws = self.simple_workspace()
        empty = self.tempdir()
        cases = [
            ("DEV_MODE set", ["-d", ws, "validate"], {"DEV_MODE": "1"}, (0, ALL_CLEAR, "")),
            ("DEV_MODE empty", ["-d", ws, "validate"], {"DEV_MODE": ""}, (0, ALL_CLEAR, "")),
            (
                "no Cargo.toml",
                ["-d", empty, "validate"],
                {},
                (101, "", f"No Cargo.toml found in the specified directory: {empty}\n"),
            ),
            (
                "no Cargo.toml, ui",
                ["-d", empty, "ui"],
                {},
                (101, "", f"No Cargo.toml found in the specified directory: {empty}\n"),
            ),
            ("help", ["-d", ws, "validate", "--help"], {}, 0),
            ("command-line error", ["-d", ws, "validate", "extra"], {}, 1),
        ]
        for name, args, env, result in cases:
            with self.subTest(name):
                actual = run(args, env=base_env(QUILLMARK_EVENT_URL=server.url, **env))
                if isinstance(result, int):
                    # The texts themselves are covered by the command-line tests.
                    self.assertEqual(actual[0], result)
                else:
                    self.assertEqual(actual, result)
                self.assertEqual(server.requests, [])

    def test_dev_mode_that_is_not_text_does_not_count(self):
        ws = self.simple_workspace()
        server = self.recorder()
        env = base_env(QUILLMARK_EVENT_URL=server.url, DEV_MODE="\udcff")  # the single byte 0xFF
        self.assert_result(self.validate(ws, env=env), 0, ALL_CLEAR)
        self.assertEqual([r["body"] for r in server.requests], [EVENT_BODY])

    def test_unreachable_endpoint(self):
        ws = self.workspace(
            {
                "Cargo.toml": workspace_manifest(["crates/*"]),
                **under("crates/a", package("a", ["b"])),
                **under("crates/b", package("b")),
                DEFINITION: pretty(definition([("A", ["a"]), ("B", ["b"])], [("a", []), ("b", [])])),
            }
        )
        env = base_env(QUILLMARK_EVENT_URL=f"http://127.0.0.1:{closed_port()}/log")
        status, out, err = self.validate(ws, env=env)
        self.assertEqual((status, out), (1, violation_output([("a", "A", "b", "B")])))
        self.assertTrue(err.startswith("Failed to send event: "), err)
        self.assertGreater(len(err), len("Failed to send event: \n"))
        self.assertEqual(err.count("\n"), 1, err)
        self.assertTrue(err.endswith("\n"), err)

        # With both streams in one pipe, the failure comes before the command's own output.
        proc = subprocess.run(
            [BIN, "-d", ws, "validate"],
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            timeout=RUN_TIMEOUT_SECONDS,
        )
        self.assertEqual(proc.returncode, 1)
        # The client's description may differ between runs (it can name a duration).
        first, rest = proc.stdout.decode("utf-8").split("\n", 1)
        self.assertTrue(first.startswith("Failed to send event: "), first)
        self.assertEqual(rest, out)


if __name__ == "__main__":
    unittest.main()
