"""Requests whose framing or headers could be read two ways, over raw sockets.

Each of them would otherwise reach a handler: `GET /api/validations` rewrites the
definition, so every refusal is checked against the file's bytes too.
"""

import socket
import unittest

import qmserver
from qmtest import pretty
from test_ui_server import JSON, SYNCED, STALE, TEXT, VARY, ServerTestCase, compact, read_raw


def exchange(data):
    """Sends `data`, ends the sending side and returns everything the server answers."""
    with socket.create_connection(("127.0.0.1", qmserver.PORT), timeout=30) as sock:
        sock.sendall(data)
        sock.shutdown(socket.SHUT_WR)
        return read_raw(sock)


def parsed(data):
    """(status line, set of header lines, body) of one response."""
    head, _, body = data.partition(b"\r\n\r\n")
    status, *headers = head.decode().split("\r\n")
    return status, frozenset(headers), body


BAD_REQUEST = ("HTTP/1.1 400 Bad Request", frozenset({f"Content-Type: {TEXT}", "Content-Length: 11"}), b"Bad Request")
BAD_REQUEST_CLOSE = (BAD_REQUEST[0], BAD_REQUEST[1] | {"Connection: close"}, BAD_REQUEST[2])
VALIDATIONS = b"GET /api/validations HTTP/1.1\r\nHost: localhost\r\n\r\n"


class StrictHttpTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.start()
        self.post_definition(STALE)
        self.stale = self.definition_bytes()
        self.assertEqual(self.stale.decode(), pretty(STALE))

    def assert_untouched(self):
        self.assertEqual(self.definition_bytes(), self.stale)

    def test_ambiguous_host_and_origin_headers(self):
        for name, head in [
            ("two hosts", b"Host: localhost\r\nHost: evil.example\r\n"),
            ("two equal hosts", b"Host: localhost\r\nHost: localhost\r\n"),
            ("no host", b""),
            ("two origins", b"Host: localhost\r\nOrigin: http://localhost\r\nOrigin: http://evil.example\r\n"),
        ]:
            with self.subTest(name):
                # Keep-alive: the answer comes and the connection stays usable.
                data = exchange(b"GET /api/validations HTTP/1.1\r\n" + head + b"\r\n")
                self.assertEqual(parsed(data), BAD_REQUEST)
                self.assert_untouched()
        # HTTP/1.0 needs no Host.
        self.assertTrue(exchange(b"GET /api/architecture HTTP/1.0\r\n\r\n").startswith(b"HTTP/1.0 200 OK\r\n"))

    def test_transfer_coding_that_does_not_end_in_chunked(self):
        for coding in [b"gzip", b"xchunked", b"chunked, identity", b"chunked\r\nTransfer-Encoding: gzip"]:
            with self.subTest(coding=coding):
                # The body is a request of its own: it must never run.
                data = exchange(
                    b"POST /api/architecture HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                    b"Transfer-Encoding: " + coding + b"\r\n\r\n" + VALIDATIONS
                )
                self.assertEqual(parsed(data), BAD_REQUEST_CLOSE)
                self.assert_untouched()
        # A coding list that ends in chunked is read as before.
        body = compact(SYNCED).encode()
        data = exchange(
            b"POST /api/architecture HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
            b"Transfer-Encoding: identity, chunked\r\nConnection: close\r\n\r\n%x\r\n%s\r\n0\r\n\r\n" % (len(body), body)
        )
        self.assertTrue(data.startswith(b"HTTP/1.1 200 OK\r\n"), data)
        self.assertEqual(self.definition_bytes().decode(), pretty(SYNCED))

    def test_cross_site_api_request_without_origin(self):
        for method, target in [("GET", "/api/validations"), ("HEAD", "/api/validations"), ("GET", "/api/architecture")]:
            with self.subTest(method=method, target=target):
                response = self.request(method, target, headers={"Sec-Fetch-Site": "cross-site"})
                self.assertEqual(response.status, 403)
                if method == "GET":
                    self.assert_text(response, 403, "Forbidden cross-site request")
                self.assert_untouched()
        # Navigations to the app's pages stay allowed, and so does the app opened at
        # 127.0.0.1 calling the API at localhost (cross-site, with a loopback Origin).
        self.assertEqual(self.request("GET", "/packages", headers={"Sec-Fetch-Site": "cross-site"}).status, 200)
        origin = "http://127.0.0.1:5065"
        response = self.request("GET", "/api/validations", headers={"Sec-Fetch-Site": "cross-site", "Origin": origin})
        self.assertEqual((response.status, response.headers["access-control-allow-origin"]), (200, origin))

    def test_absolute_form_target_is_routed_by_its_path(self):
        data = exchange(
            b"GET http://localhost:5065/api/architecture HTTP/1.1\r\nHost: localhost:5065\r\nConnection: close\r\n\r\n"
        )
        expected_body = compact(STALE).encode()
        self.assertEqual(
            data,
            f"HTTP/1.1 200 OK\r\nContent-Type: {JSON}\r\nVary: {VARY}\r\nContent-Length: {len(expected_body)}\r\n"
            "Connection: close\r\n\r\n".encode() + expected_body,
        )
        # Its authority is judged like a Host header.
        data = exchange(b"GET http://evil.example/api/validations HTTP/1.1\r\nHost: localhost\r\n\r\n")
        self.assertTrue(data.startswith(b"HTTP/1.1 403 Forbidden\r\n"), data)
        self.assertTrue(data.endswith(b"Forbidden host"), data)
        self.assert_untouched()


if __name__ == "__main__":
    unittest.main()
