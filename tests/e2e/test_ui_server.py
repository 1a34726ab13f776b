"""The `ui` server over real HTTP: files, REST API, cross-origin and host policy, connections.

Every test starts the real binary on port 5065 (see qmserver) on a workspace of
its own and talks to it on loopback with a plain HTTP/1.1 client.
"""

import collections
import datetime
import json
import os
import re
import socket
import threading
import unittest

import qmserver
from qmtest import (
    DEFAULT_DEFINITION,
    DEFINITION,
    WorkspaceTestCase,
    base_env,
    definition,
    package,
    pretty,
    run,
    under,
    violation,
    workspace_manifest,
)

VARY = "origin, access-control-request-method, access-control-request-headers"
JSON = "application/json"
TEXT = "text/plain; charset=utf-8"
NOT_FOUND_PACKAGE = "Package could not be found "
BODY_LIMIT = 2 * 1024 * 1024
TOO_LARGE = f"Request body exceeds the limit of {BODY_LIMIT} bytes"


def _package(name, deps=(), extra="", sources=None):
    files = package(name, deps, extra)
    if sources is not None:
        del files["src/lib.rs"]
        files.update(sources)
    return under(f"crates/{name}", files)


# app -> core, util (and an outside crate); util -> core; tool stands alone and is
# never taken into the definitions below. core has a module `a` that is also a
# directory, and a self-edge on `lib`.
WORKSPACE = {
    "Cargo.toml": workspace_manifest(members=["crates/*"]),
    **_package(
        "app",
        ("core", "util"),
        extra='serde = "1"\n',
        sources={"src/lib.rs": "use crate::m::X;\nuse std::fmt;\n", "src/m.rs": "pub struct X;\n"},
    ),
    **_package(
        "core",
        sources={
            "src/lib.rs": "pub mod a;\nuse self::a::b;\n",
            "src/a/mod.rs": "pub mod b;\n",
            "src/a/b.rs": "use super::super::lib;\nuse crate::a;\n",
        },
    ),
    **_package("util", ("core",), sources={"src/lib.rs": "pub fn u() {}\n", "build.rs": "fn main() {}"}),
    **_package("tool"),
}

# A definition whose dependency lists are stale; validation syncs them from the scan.
STALE = definition(
    layers=[("App", ["app"]), ("Domain", ["core"]), ("Infra", ["util"])],
    packages=[("app", ["old"]), ("core", []), ("util", [])],
    rules=[("App", "Domain"), ("Infra", "Domain")],
    planned=[("next", ["core"])],
    domains=[{"name": "Billing", "description": "d", "dsl": "a, b", "domain_type": "Core", "packages": ["app"]}],
)
VIOLATIONS = [violation("app", "App", "util", "Infra")]
SYNCED = {
    **STALE,
    "packages": [
        {"name": "app", "dependencies": ["core", "util"], "focus": None, "description": ""},
        {"name": "core", "dependencies": [], "focus": None, "description": ""},
        {"name": "util", "dependencies": ["core"], "focus": None, "description": ""},
    ],
    "rule_violations": VIOLATIONS,
}

Response = collections.namedtuple("Response", "status headers body")


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def headers_for(content_type, body, **extra):
    """The complete header set of a response with `body`; extra names use _ for -."""
    headers = {"vary": VARY, "content-length": str(len(body.encode() if isinstance(body, str) else body))}
    if content_type is not None:
        headers["content-type"] = content_type
    headers.update({name.replace("_", "-"): value for name, value in extra.items()})
    return headers


def read_response(conn):
    response = conn.getresponse()
    body = response.read()
    names = [name.lower() for name, _ in response.getheaders()]
    assert len(names) == len(set(names)), f"repeated header in {response.getheaders()}"
    return Response(response.status, {name.lower(): value for name, value in response.getheaders()}, body)


def read_raw(sock):
    """Everything the server sends until it closes the connection."""
    data = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            return data  # what arrived before the reset is still the answer
        if not chunk:
            return data
        data += chunk


class ServerTestCase(WorkspaceTestCase):
    def start(self, files=WORKSPACE):
        self.ws = self.workspace(files)
        self.server = qmserver.start_server(self, self.ws)
        self._stderr_seen = 0
        return self.server

    def request(self, method, target, body=None, headers=None, conn=None):
        own = conn is None
        if own:
            conn = qmserver.connection()
        try:
            conn.request(method, target, body=body, headers=headers or {})
            return read_response(conn)
        finally:
            if own:
                conn.close()

    def new_stderr(self):
        """What the server wrote to standard error since the last call."""
        text = self.server.stderr()
        new, self._stderr_seen = text[self._stderr_seen :], len(text)
        return new

    def assert_response(self, response, status, headers, body):
        expected_body = body.encode() if isinstance(body, str) else body
        self.assertEqual(response, Response(status, headers, expected_body))

    def assert_json(self, response, body_text, status=200):
        self.assert_response(response, status, headers_for(JSON, body_text), body_text)

    def assert_text(self, response, status, text):
        self.assert_response(response, status, headers_for(TEXT, text), text)

    def definition_bytes(self):
        with open(os.path.join(self.ws, DEFINITION), "rb") as f:
            return f.read()

    def definition_exists(self):
        return os.path.exists(os.path.join(self.ws, DEFINITION))

    def post_definition(self, doc, content_type=JSON, conn=None):
        body = doc if isinstance(doc, bytes) else (doc if isinstance(doc, str) else compact(doc)).encode()
        headers = {} if content_type is None else {"Content-Type": content_type}
        return self.request("POST", "/api/architecture", body=body, headers=headers, conn=conn)

    def tearDown(self):
        # Whatever a test did, the server must still be the one that was started.
        if hasattr(self, "server"):
            self.assertTrue(self.server.running(), "the server ended during the test")


class StartAndFilesTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.start()

    def test_start_line_and_nothing_else(self):
        self.assertEqual(self.request("GET", "/").status, 200)
        self.assertEqual(self.server.stdout(), qmserver.START_LINE)
        self.assertEqual(self.server.stderr(), "")

    def test_files_and_deep_links(self):
        index = self.request("GET", "/index.html")
        self.assertEqual(index.status, 200)
        self.assertTrue(index.body.startswith(b"<!doctype html>"), index.body[:40])
        scripts = re.findall(r'href="/(_app/immutable/[^"]+\.js)"', index.body.decode())
        styles = re.findall(r'href="/(_app/immutable/[^"]+\.css)"', index.body.decode())
        self.assertTrue(scripts and styles, "index.html names no script or style sheet")
        script = self.request("GET", "/" + scripts[0])
        style = self.request("GET", "/" + styles[0])
        favicon = self.request("GET", "/favicon.png")
        version = self.request("GET", "/_app/version.json")
        for name, response in [(scripts[0], script), (styles[0], style), ("favicon", favicon), ("version", version)]:
            with self.subTest(file=name):
                self.assertEqual(response.status, 200)
                self.assertNotEqual(response.body, index.body)
        self.assertTrue(favicon.body.startswith(b"\x89PNG\r\n\x1a\n"))
        self.assertIn("version", json.loads(version.body))

        cases = [
            ("GET", "/", "text/html", index.body),
            ("GET", "/index.html", "text/html", index.body),
            ("GET", "//index.html", "text/html", index.body),
            ("GET", "/packages", "text/html", index.body),
            ("GET", "/packages/core?tab=graph", "text/html", index.body),
            ("GET", "/no/such/file.js", "text/html", index.body),
            ("GET", "/" + scripts[0], "text/javascript", script.body),
            ("GET", "/" + styles[0], "text/css", style.body),
            ("GET", "/favicon.png", "image/png", favicon.body),
            ("GET", "//favicon.png", "image/png", favicon.body),
            ("GET", "/_app/version.json", "application/json", version.body),
            ("GET", "/_app/version.json?x=1", "application/json", version.body),
            ("GET", "/_app%2Fversion.json", "text/html", index.body),
            ("GET", "/favicon%2Epng", "text/html", index.body),
            ("GET", "/FAVICON.PNG", "text/html", index.body),
            ("POST", "/favicon.png", "image/png", favicon.body),
            ("PUT", "/index.html", "text/html", index.body),
            ("DELETE", "/packages", "text/html", index.body),
            ("OPTIONS", "/", "text/html", index.body),  # no Access-Control-Request-Method: no preflight
        ]
        for method, target, content_type, body in cases:
            with self.subTest(method=method, target=target):
                self.assert_response(self.request(method, target), 200, headers_for(content_type, body), body)

    def test_head_has_the_headers_of_get_and_no_body(self):
        index = self.request("GET", "/")
        for target in ["/", "/packages", "/index.html"]:
            with self.subTest(target=target):
                self.assert_response(self.request("HEAD", target), 200, headers_for("text/html", index.body), b"")

    def test_unknown_api_paths(self):
        for method, target in [
            ("GET", "/api"),
            ("GET", "/api/"),
            ("GET", "/api/nope"),
            ("GET", "/api/architecture/"),
            ("GET", "/api//architecture"),
            ("GET", "/api/Architecture"),
            ("GET", "/api/packages/core"),
            ("GET", "/api/packages//graph"),
            ("GET", "/api/packages/core/graph/x"),
            ("POST", "/api/nope"),
            ("HEAD", "/api/nope"),
        ]:
            with self.subTest(method=method, target=target):
                response = self.request(method, target)
                body = b"" if method == "HEAD" else b"Not Found"
                self.assert_response(response, 404, headers_for(TEXT, "Not Found"), body)
        self.assertFalse(self.definition_exists())
        self.assertEqual(self.server.stderr(), "")

    def test_other_methods_on_api_routes(self):
        routes = {
            "/api/dependency-graph": "GET,HEAD",
            "/api/architecture": "GET,HEAD,POST",
            "/api/validations": "GET,HEAD",
            "/api/architecture-metrics": "GET,HEAD",
            "/api/package-metrics?package=core": "GET,HEAD",
            "/api/packages/core/graph": "GET,HEAD",
        }
        for target, allow in routes.items():
            for method in ["PUT", "DELETE", "PATCH", "OPTIONS"] + (["POST"] if "POST" not in allow else []):
                with self.subTest(method=method, target=target):
                    self.assert_response(self.request(method, target), 405, headers_for(None, b"", allow=allow), b"")
        self.assertFalse(self.definition_exists())


class DefinitionApiTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.start()

    def test_get_creates_the_default_definition(self):
        self.assert_json(self.request("GET", "/api/architecture"), compact(definition()))
        self.assertEqual(self.definition_bytes().decode(), DEFAULT_DEFINITION)
        self.assert_response(
            self.request("HEAD", "/api/architecture"), 200, headers_for(JSON, compact(definition())), b""
        )

    def test_get_answers_the_file(self):
        with open(os.path.join(self.ws, DEFINITION), "w") as f:
            f.write(json.dumps(SYNCED))  # hand formatting is read like any other
        self.assert_json(self.request("GET", "/api/architecture"), compact(SYNCED))

    def test_get_of_an_unreadable_definition(self):
        with open(os.path.join(self.ws, DEFINITION), "w") as f:
            f.write('{"layers": []}')
        self.assert_text(self.request("GET", "/api/architecture"), 500, "missing field `packages` at line 1 column 14")
        self.assertEqual(self.definition_bytes(), b'{"layers": []}')

    def test_post_stores_and_echoes_without_unknown_members(self):
        sent = json.loads(json.dumps(SYNCED))
        sent["dependency_graph"] = {"app": ["core"]}
        sent["packages"][0]["responsibility"] = "checkout"
        sent["packages"][1]["focus"] = "Technical"
        del sent["packages"][2]["focus"]
        sent["layers"][0]["name"] = "Anwendung \u2013 \u00fc"
        stored = json.loads(json.dumps(SYNCED))
        stored["packages"][1]["focus"] = "Technical"
        stored["layers"][0]["name"] = "Anwendung \u2013 \u00fc"
        for content_type in [JSON, "application/json; charset=utf-8", "Application/JSON", "application/vnd.x+json"]:
            with self.subTest(content_type=content_type):
                self.assert_json(self.post_definition(sent, content_type), compact(stored))
                self.assertEqual(self.definition_bytes().decode(), pretty(stored))
                self.assert_json(self.request("GET", "/api/architecture"), compact(stored))
        self.assertEqual(self.server.stderr(), "")

    def test_post_refusals_leave_the_file_unchanged(self):
        self.assert_json(self.post_definition(STALE), compact(STALE))
        before = self.definition_bytes()
        no_domains = {k: v for k, v in STALE.items() if k != "domains"}
        no_domains_text = compact(no_domains)
        wrong_focus = json.loads(json.dumps(STALE))
        wrong_focus["packages"][0]["focus"] = "technical"
        wrong_focus_text = compact(wrong_focus)
        expect_syntax = "Failed to parse the request body as JSON: "
        expect_type = "Failed to deserialize the JSON body into the target type: "
        cases = [
            (None, compact(SYNCED), 415, "Expected request with `Content-Type: application/json`"),
            ("text/plain", compact(SYNCED), 415, "Expected request with `Content-Type: application/json`"),
            ("application/jsonx", compact(SYNCED), 415, "Expected request with `Content-Type: application/json`"),
            ("text/json", compact(SYNCED), 415, "Expected request with `Content-Type: application/json`"),
            (JSON, '{"layers": [}', 400, expect_syntax + "expected value at line 1 column 13"),
            (JSON, "", 400, expect_syntax + "EOF while parsing a value at line 1 column 0"),
            (JSON, "\ufeff{}", 400, expect_syntax + "expected value at line 1 column 1"),
            (JSON, no_domains_text, 422, expect_type + f"missing field `domains` at line 1 column {len(no_domains_text)}"),
            (JSON, "{}", 422, expect_type + "missing field `layers` at line 1 column 2"),
            (JSON, '{"layers":"x"}', 422, expect_type + 'invalid type: string "x", expected a sequence at line 1 column 13'),
            (JSON, '{"layers":[],"layers":[]}', 422, expect_type + "duplicate field `layers` at line 1 column 21"),
            (
                JSON,
                wrong_focus_text,
                422,
                expect_type
                + "unknown variant `technical`, expected `Technical` or `Business` at line 1 column "
                + str(wrong_focus_text.index('"technical"') + len('"technical"')),
            ),
        ]
        for content_type, body, status, text in cases:
            with self.subTest(content_type=content_type, body=body[:40]):
                self.assert_text(self.post_definition(body.encode(), content_type), status, text)
                self.assertEqual(self.definition_bytes(), before)
        self.assertEqual(self.server.stderr(), "")

    def test_post_into_a_workspace_without_the_file(self):
        self.assert_json(self.post_definition(definition()), compact(definition()))
        self.assertEqual(self.definition_bytes().decode(), DEFAULT_DEFINITION)

    def test_dependency_graph(self):
        before = datetime.datetime.now(datetime.timezone.utc)
        response = self.request("GET", "/api/dependency-graph")
        after = datetime.datetime.now(datetime.timezone.utc)
        self.assertEqual((response.status, response.headers["content-type"]), (200, JSON))
        self.assertEqual(response.headers, headers_for(JSON, response.body))
        document = json.loads(response.body)
        self.assertEqual(list(document), ["dependency_graph", "timestamp"])
        self.assertEqual(
            response.body.decode()[: response.body.decode().index(',"timestamp"')],
            '{"dependency_graph":{"app":["core","util"],"core":[],"tool":[],"util":["core"]}',
        )
        stamp = document["timestamp"]
        self.assertEqual(len(stamp), 9)
        self.assertTrue(all(type(n) is int for n in stamp), stamp)
        year, day, hour, minute, second, nanosecond, *offset = stamp
        self.assertEqual(offset, [0, 0, 0])
        self.assertTrue(0 <= nanosecond < 10**9 and 1 <= day <= 366, stamp)
        moment = datetime.datetime(year, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(
            days=day - 1, hours=hour, minutes=minute, seconds=second, microseconds=nanosecond // 1000
        )
        # The scan's own time in UTC: between the moments the request was sent and answered.
        slack = datetime.timedelta(seconds=1)
        self.assertTrue(before - slack <= moment <= after + slack, (before, moment, after))
        self.assertFalse(self.definition_exists())

        head = self.request("HEAD", "/api/dependency-graph")
        self.assertEqual((head.status, head.body, head.headers["content-type"]), (200, b"", JSON))

    def test_validations_in_a_fresh_workspace(self):
        self.assert_json(self.request("GET", "/api/validations"), "[]")
        self.assertEqual(self.definition_bytes().decode(), DEFAULT_DEFINITION)

    def test_validations_sync_check_and_store(self):
        self.assert_json(self.post_definition(STALE), compact(STALE))
        self.assert_json(self.request("GET", "/api/validations"), compact(VIOLATIONS))
        self.assertEqual(self.definition_bytes().decode(), pretty(SYNCED))

        # HEAD runs the whole validation too, and sends only the headers.
        self.assert_json(self.post_definition(STALE), compact(STALE))
        self.assert_response(
            self.request("HEAD", "/api/validations"), 200, headers_for(JSON, compact(VIOLATIONS)), b""
        )
        self.assertEqual(self.definition_bytes().decode(), pretty(SYNCED))

        allowed = {**STALE, "rules": STALE["rules"] + [{"from": "App", "to": "Infra"}]}
        self.assert_json(self.post_definition(allowed), compact(allowed))
        self.assert_json(self.request("GET", "/api/validations"), "[]")
        self.assertEqual(
            self.definition_bytes().decode(), pretty({**SYNCED, "rules": allowed["rules"], "rule_violations": []})
        )
        self.assertEqual(self.server.stderr(), "")

    def test_validations_with_an_unreadable_definition(self):
        with open(os.path.join(self.ws, DEFINITION), "w") as f:
            f.write("[]")
        self.assert_text(
            self.request("GET", "/api/validations"),
            500,
            "invalid length 0, expected struct ArchitectureConfig with 6 elements at line 1 column 2",
        )
        self.assertEqual(self.definition_bytes(), b"[]")

    def test_architecture_metrics(self):
        self.assert_json(
            self.request("GET", "/api/architecture-metrics"),
            '{"coupling":[],"total_counts":{"packages":0,"dependencies":0},'
            '"workspace_counts":{"packages":0,"dependencies":0}}',
        )
        self.assertEqual(self.definition_bytes().decode(), DEFAULT_DEFINITION)
        self.assert_json(self.post_definition(SYNCED), compact(SYNCED))
        self.assert_json(
            self.request("GET", "/api/architecture-metrics"),
            '{"coupling":['
            '{"package":"app","fan_in":0,"fan_out":2,"instability":1.0},'
            '{"package":"core","fan_in":2,"fan_out":0,"instability":0.0},'
            '{"package":"util","fan_in":1,"fan_out":1,"instability":0.5}],'
            '"total_counts":{"packages":3,"dependencies":3},'
            '"workspace_counts":{"packages":3,"dependencies":3}}',
        )
        with open(os.path.join(self.ws, DEFINITION), "w") as f:
            f.write("{")
        self.assert_text(
            self.request("GET", "/api/architecture-metrics"), 500, "EOF while parsing an object at line 1 column 1"
        )


class PackageApiTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.start()
        self.assert_json(self.post_definition(SYNCED), compact(SYNCED))

    def test_package_metrics(self):
        util = '{"loc":2,"coupling_metrics":{"package":"util","fan_in":1,"fan_out":1,"instability":0.5}}'
        missing = "Missing 'package' query parameter"
        cases = [
            ("/api/package-metrics", 400, missing, ""),
            ("/api/package-metrics?", 400, missing, ""),
            ("/api/package-metrics?name=x", 400, missing, ""),
            ("/api/package-metrics?packages=util", 400, missing, ""),
            ("/api/package-metrics?package=nosuch", 400, NOT_FOUND_PACKAGE, "Failed to find package nosuch\n"),
            ("/api/package-metrics?package=Util", 400, NOT_FOUND_PACKAGE, "Failed to find package Util\n"),
            ("/api/package-metrics?package=", 400, NOT_FOUND_PACKAGE, "Failed to find package \n"),
            (
                "/api/package-metrics?package=tool",
                400,
                "Package tool not found in workspace",
                "Failed to get metrics for package tool: Package tool not found in workspace\n",
            ),
            ("/api/package-metrics?package=util", 200, util, ""),
            ("/api/package-metrics?package=ut%69l", 200, util, ""),
            ("/api/package-metrics?name=x&package=util&package=app", 200, util, ""),
            (
                "/api/package-metrics?package=app",
                200,
                '{"loc":3,"coupling_metrics":{"package":"app","fan_in":0,"fan_out":2,"instability":1.0}}',
                "",
            ),
            (
                "/api/package-metrics?package=core",
                200,
                '{"loc":5,"coupling_metrics":{"package":"core","fan_in":2,"fan_out":0,"instability":0.0}}',
                "",
            ),
        ]
        self.new_stderr()
        for target, status, body, stderr in cases:
            with self.subTest(target=target):
                response = self.request("GET", target)
                if status == 200:
                    self.assert_json(response, body)
                else:
                    self.assert_text(response, status, body)
                self.assertEqual(self.new_stderr(), stderr)

    def test_package_graph(self):
        app = (
            '{"module_amount":2,"deps_amount":1,'
            '"unoviz_data":{"nodes":[{"id":"lib","name":"lib"},{"id":"m","name":"m"}],'
            '"links":[{"source":"lib","target":"m"}],"panels":[]},'
            '"cytoscape_data":{"nodes":[{"data":{"id":"lib","name":"lib"}},{"data":{"id":"m","name":"m"}}],'
            '"edges":[{"data":{"id":"lib->m","source":"lib","target":"m"}}]}}'
        )
        self.assert_json(self.request("GET", "/api/packages/app/graph"), app)
        self.assert_json(self.request("GET", "/api/packages/app/graph?x=1"), app)
        self.assert_response(self.request("HEAD", "/api/packages/app/graph"), 200, headers_for(JSON, app), b"")
        self.assertEqual(self.new_stderr(), "")

        core = self.request("GET", "/api/packages/core/graph")
        self.assertEqual(core.headers, headers_for(JSON, core.body))
        document = json.loads(core.body)
        self.assertEqual(list(document), ["module_amount", "deps_amount", "unoviz_data", "cytoscape_data"])
        grouped, elements = document["unoviz_data"], document["cytoscape_data"]
        self.assertEqual(
            grouped,
            {
                "nodes": [
                    {"id": "a", "name": "a"},
                    {"id": "lib", "name": "lib"},
                    {"id": "a", "name": "a", "group": "a"},
                    {"id": "a::b", "name": "b", "group": "a"},
                ],
                "links": [{"source": "a::b", "target": "a"}, {"source": "lib", "target": "lib"}],
                "panels": [{"nodes": ["a", "a::b"], "label": "a", "dashed_outline": True}],
            },
        )
        self.assertEqual((document["module_amount"], document["deps_amount"]), (4, 2))
        self.assertEqual(
            elements["edges"],
            [
                {"data": {"id": "a::b->a", "source": "a::b", "target": "a"}},
                {"data": {"id": "lib->lib", "source": "lib", "target": "lib"}},
            ],
        )
        # Module nodes keep their paths as ids; the directory `a` beside the module `a`
        # gets an id of its own, and every parent names that compound node.
        nodes = [n["data"] for n in elements["nodes"]]
        ids = [n["id"] for n in nodes]
        self.assertEqual(len(ids), len(set(ids)), ids)
        self.assertEqual(nodes[:2], [{"id": "a", "name": "a"}, {"id": "lib", "name": "lib"}])
        self.assertEqual(len(nodes), 4)
        compound, inner = nodes[2], nodes[3]
        self.assertEqual(compound["name"], "a")
        self.assertNotIn("parent", compound)
        self.assertEqual(inner, {"id": "a::b", "name": "b", "parent": compound["id"]})
        self.assertEqual(self.request("GET", "/api/packages/co%72e/graph").body, core.body)

        cases = [
            ("/api/packages/nosuch/graph", NOT_FOUND_PACKAGE, "Package could not be found\n"),
            ("/api/packages/Core/graph", NOT_FOUND_PACKAGE, "Package could not be found\n"),
            ("/api/packages/a%FF/graph", "Invalid URL: Cannot parse `a\ufffd` as UTF-8 text", ""),
            ("/api/packages/%C3%28/graph", "Invalid URL: Cannot parse `\ufffd(` as UTF-8 text", ""),
        ]
        for target, body, stderr in cases:
            with self.subTest(target=target):
                self.assert_text(self.request("GET", target), 400, body)
                self.assertEqual(self.new_stderr(), stderr)

    def test_package_without_sources_gives_empty_documents(self):
        os.rename(os.path.join(self.ws, "crates/tool/src"), os.path.join(self.ws, "crates/tool/lib"))
        self.assert_json(
            self.request("GET", "/api/packages/tool/graph"),
            '{"module_amount":0,"deps_amount":0,"unoviz_data":{"nodes":[],"links":[],"panels":[]},'
            '"cytoscape_data":{"nodes":[],"edges":[]}}',
        )


class MissingManifestTest(ServerTestCase):
    def test_requests_fail_while_cargo_toml_is_missing(self):
        self.start()
        manifest = os.path.join(self.ws, "Cargo.toml")
        os.rename(manifest, manifest + ".away")
        message = f"No Cargo.toml found in the specified directory: {self.ws}"
        targets = [
            ("GET", "/api/dependency-graph"),
            ("GET", "/api/architecture"),
            ("GET", "/api/validations"),
            ("GET", "/api/architecture-metrics"),
            ("GET", "/api/package-metrics?package=core"),
            ("GET", "/api/packages/core/graph"),
        ]
        conn = qmserver.connection()
        self.addCleanup(conn.close)
        for method, target in targets:
            with self.subTest(target=target):
                self.assert_text(self.request(method, target, conn=conn), 500, message)
                self.assertEqual(self.new_stderr(), message + "\n")
        self.assert_text(self.post_definition(SYNCED, conn=conn), 500, message)
        self.assertEqual(self.new_stderr(), message + "\n")
        self.assertFalse(self.definition_exists())
        # Files and the schema, a constant, do not need the workspace.
        self.assertEqual(self.request("GET", "/favicon.png", conn=conn).status, 200)
        self.assertEqual(self.request("GET", "/api/schema", conn=conn).status, 200)

        os.rename(manifest + ".away", manifest)
        self.assertEqual(self.request("GET", "/api/dependency-graph", conn=conn).status, 200)
        self.assert_json(self.request("GET", "/api/validations", conn=conn), "[]")
        self.assertEqual(self.new_stderr(), "")

    def test_scan_failure_of_a_member_manifest(self):
        self.start()
        path = os.path.join(self.ws, "crates/tool/Cargo.toml")
        with open(path, "w") as f:
            f.write("[package\n")
        response = self.request("GET", "/api/dependency-graph")
        self.assertEqual((response.status, response.headers["content-type"]), (500, TEXT))
        stderr = self.new_stderr()
        self.assertTrue(stderr.startswith(f"Failed to parse {path}: "), stderr)
        self.assertTrue(stderr.endswith(response.body.decode() + "\n"), (stderr, response.body))
        with open(path, "w") as f:
            f.write('[package]\nname = "tool"\n')
        self.assertEqual(self.request("GET", "/api/dependency-graph").status, 200)


class OriginAndHostPolicyTest(ServerTestCase):
    LOOPBACK = [
        "http://localhost:5173",
        "http://localhost",
        "http://LOCALHOST:5065",
        "http://127.0.0.1:5065",
        "https://127.0.0.2",
        "http://[::1]:5065",
        "http://0.0.0.0:5065",
    ]
    FOREIGN = [
        "http://evil.example",
        "http://localhost.evil.example",
        "http://127.0.0.1.evil.example",
        "https://evil.example:5065",
        "http://192.168.1.20:5065",
        "null",
        "file://",
        "http://localhost:5065/path",
        "ftp://localhost",
    ]

    def setUp(self):
        super().setUp()
        self.start()

    def test_loopback_origins_are_echoed(self):
        index = self.request("GET", "/")
        for origin in self.LOOPBACK:
            with self.subTest(origin=origin):
                self.assert_response(
                    self.request("GET", "/", headers={"Origin": origin}),
                    200,
                    headers_for("text/html", index.body, access_control_allow_origin=origin),
                    index.body,
                )
                post = self.request(
                    "POST", "/api/architecture", body=compact(SYNCED), headers={"Origin": origin, "Content-Type": JSON}
                )
                self.assert_response(
                    post,
                    200,
                    headers_for(JSON, compact(SYNCED), access_control_allow_origin=origin),
                    compact(SYNCED),
                )
                self.assert_response(
                    self.request("GET", "/api/validations", headers={"Origin": origin}),
                    200,
                    headers_for(JSON, compact(VIOLATIONS), access_control_allow_origin=origin),
                    compact(VIOLATIONS),
                )
                self.assert_response(
                    self.request("GET", "/api/nope", headers={"Origin": origin}),
                    404,
                    headers_for(TEXT, "Not Found", access_control_allow_origin=origin),
                    "Not Found",
                )

    def test_foreign_origins_are_refused_before_any_handler(self):
        refused = "Forbidden origin"
        for origin in self.FOREIGN:
            for method, target, body, headers in [
                ("GET", "/", None, {}),
                ("GET", "/api/validations", None, {}),
                ("GET", "/api/architecture", None, {}),
                ("POST", "/api/architecture", compact(SYNCED), {"Content-Type": JSON}),
                ("OPTIONS", "/api/architecture", None, {"Access-Control-Request-Method": "POST"}),
            ]:
                with self.subTest(origin=origin, method=method, target=target):
                    response = self.request(method, target, body=body, headers={"Origin": origin, **headers})
                    self.assert_text(response, 403, refused)
        self.assertFalse(self.definition_exists())
        self.assertEqual(self.server.stderr(), "")

    def test_preflight_is_answered_by_the_policy(self):
        for origin in ["http://localhost:5173", "http://127.0.0.1:5065"]:
            for target in ["/api/architecture", "/api/validations", "/api/nope", "/index.html"]:
                with self.subTest(origin=origin, target=target):
                    response = self.request(
                        "OPTIONS",
                        target,
                        headers={
                            "Origin": origin,
                            "Access-Control-Request-Method": "POST",
                            "Access-Control-Request-Headers": "content-type",
                        },
                    )
                    self.assert_response(
                        response,
                        200,
                        headers_for(
                            None,
                            b"",
                            access_control_allow_origin=origin,
                            access_control_allow_methods="GET,POST",
                            access_control_allow_headers="content-type",
                        ),
                        b"",
                    )
        # No handler ran: a validation would have created the file.
        self.assertFalse(self.definition_exists())

    def test_host_names(self):
        index = self.request("GET", "/")
        for host, status in [
            ("127.0.0.1:5065", 200),
            ("127.0.0.1", 200),
            ("localhost", 200),
            ("localhost:5065", 200),
            ("LocalHost:5065", 200),
            ("[::1]", 200),
            ("[::1]:5065", 200),
            ("192.168.1.20:5065", 200),
            ("evil.example", 403),
            ("evil.example:5065", 403),
            ("localhost.evil.example:5065", 403),
            ("127.0.0.1.nip.io:5065", 403),
            ("localhost:x", 403),
        ]:
            with self.subTest(host=host):
                response = self.request("GET", "/", headers={"Host": host})
                if status == 200:
                    self.assert_response(response, 200, headers_for("text/html", index.body), index.body)
                else:
                    self.assert_text(response, 403, "Forbidden host")
                    post = self.request(
                        "POST", "/api/architecture", body=compact(SYNCED), headers={"Host": host, "Content-Type": JSON}
                    )
                    self.assert_text(post, 403, "Forbidden host")
                    self.assert_text(self.request("GET", "/api/validations", headers={"Host": host}), 403, "Forbidden host")
                    self.assertFalse(self.definition_exists())


class ConnectionTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.start()

    def test_keep_alive(self):
        conn = qmserver.connection()
        self.addCleanup(conn.close)
        steps = [
            ("GET", "/", None, {}, 200),
            ("GET", "/api/architecture", None, {}, 200),
            ("POST", "/api/architecture", compact(STALE), {"Content-Type": JSON}, 200),
            ("POST", "/api/architecture", "{", {"Content-Type": JSON}, 400),
            ("HEAD", "/api/validations", None, {}, 200),
            ("GET", "/api/nope", None, {}, 404),
            ("PUT", "/api/architecture", None, {}, 405),
            ("GET", "/api/packages/nosuch/graph", None, {}, 400),
            ("GET", "/favicon.png", None, {"Origin": "http://localhost:5173"}, 200),
            ("GET", "/api/validations", None, {}, 200),
        ]
        first_socket = None
        for method, target, body, headers, status in steps:
            with self.subTest(method=method, target=target):
                response = self.request(method, target, body=body, headers=headers, conn=conn)
                self.assertEqual(response.status, status)
                self.assertNotIn("connection", response.headers)
                self.assertIsNotNone(conn.sock, "the server closed the connection")
                first_socket = first_socket or conn.sock
                self.assertIs(conn.sock, first_socket)
        self.assertEqual(self.definition_bytes().decode(), pretty(SYNCED))

        response = self.request("GET", "/api/architecture", headers={"Connection": "close"}, conn=conn)
        self.assertEqual((response.status, response.headers.get("connection")), (200, "close"))
        self.assertIsNone(conn.sock)

    def test_pipelined_requests_and_http_1_0(self):
        with socket.create_connection(("127.0.0.1", qmserver.PORT), timeout=30) as sock:
            sock.sendall(
                b"GET /api/validations HTTP/1.1\r\nHost: localhost\r\n\r\n"
                b"GET /api/nope HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"
            )
            data = read_raw(sock)
        self.assertEqual(
            data,
            f"HTTP/1.1 200 OK\r\nContent-Type: {JSON}\r\nVary: {VARY}\r\nContent-Length: 2\r\n\r\n[]"
            f"HTTP/1.1 404 Not Found\r\nContent-Type: {TEXT}\r\nVary: {VARY}\r\nContent-Length: 9\r\n"
            "Connection: close\r\n\r\nNot Found".encode(),
        )
        with socket.create_connection(("127.0.0.1", qmserver.PORT), timeout=30) as sock:
            sock.sendall(b"GET /api/validations HTTP/1.0\r\n\r\n")
            data = read_raw(sock)
        self.assertEqual(
            data, f"HTTP/1.0 200 OK\r\nContent-Type: {JSON}\r\nVary: {VARY}\r\nContent-Length: 2\r\n\r\n[]".encode()
        )

    def test_malformed_request_is_answered_400_and_closed(self):
        with socket.create_connection(("127.0.0.1", qmserver.PORT), timeout=30) as sock:
            sock.sendall(b"NOT A REQUEST\r\n\r\n")
            data = read_raw(sock)
        self.assertEqual(
            data,
            f"HTTP/1.1 400 Bad Request\r\nContent-Type: {TEXT}\r\nConnection: close\r\n"
            "Content-Length: 11\r\n\r\nBad Request".encode(),
        )
        self.assertEqual(self.request("GET", "/api/nope").status, 404)  # the server goes on

    def _oversized(self, head, body, origin=None):
        """Sends `head` and then `body` from a second thread while reading the answer, as a browser does."""
        sock = socket.create_connection(("127.0.0.1", qmserver.PORT), timeout=30)
        self.addCleanup(sock.close)
        sock.sendall(head)

        def send_body():
            try:
                sock.sendall(body)
            except OSError:
                pass  # the server may stop reading once it has refused the request

        sender = threading.Thread(target=send_body)
        sender.start()
        data = read_raw(sock)
        sender.join()
        return data

    def test_body_over_the_limit(self):
        size = 3 * 1024 * 1024
        expected = (
            f"HTTP/1.1 413 Payload Too Large\r\nContent-Type: {TEXT}\r\n"
            "Vary: origin, access-control-request-method, access-control-request-headers\r\n"
            f"Connection: close\r\nContent-Length: {len(TOO_LARGE)}\r\n\r\n{TOO_LARGE}"
        ).encode()
        with_length = self._oversized(
            b"POST /api/architecture HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
            b"Content-Length: %d\r\n\r\n" % size,
            b" " * size,
        )
        self.assertEqual(with_length, expected)
        chunk = b" " * 65536
        chunked = self._oversized(
            b"POST /api/architecture HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
            b"Transfer-Encoding: chunked\r\n\r\n",
            (b"%x\r\n%s\r\n" % (len(chunk), chunk)) * (size // len(chunk)) + b"0\r\n\r\n",
        )
        self.assertEqual(chunked, expected)
        self.assertFalse(self.definition_exists())

        # A body of exactly the limit is read (and refused by the JSON reader).
        at_limit = b"[" + b" " * (BODY_LIMIT - 2) + b"]"
        self.assert_text(
            self.post_definition(at_limit),
            422,
            "Failed to deserialize the JSON body into the target type: "
            f"invalid length 0, expected struct ArchitectureConfig with 6 elements at line 1 column {BODY_LIMIT}",
        )
        self.assertEqual(self.request("GET", "/api/validations").status, 200)

    def test_body_over_the_limit_from_a_client_that_sends_before_reading(self):
        # Most HTTP client libraries write the whole body before they read the answer;
        # they must still get the 413 rather than a reset connection. The body is far
        # larger than the socket buffers, so the server has to read it to let it through.
        conn = qmserver.connection()
        self.addCleanup(conn.close)
        try:
            conn.request("POST", "/api/architecture", body=b" " * (32 * 1024 * 1024), headers={"Content-Type": JSON})
            response = read_response(conn)
        except OSError as error:
            self.fail(f"no answer to an oversized body: {error!r}")
        self.assertEqual((response.status, response.body), (413, TOO_LARGE.encode()))

    def test_body_over_the_limit_from_a_loopback_page(self):
        # The page must be able to read the refusal, so it carries the origin policy's headers.
        origin = "http://localhost:5173"
        size = 3 * 1024 * 1024
        data = self._oversized(
            b"POST /api/architecture HTTP/1.1\r\nHost: localhost:5065\r\nOrigin: %s\r\n"
            b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % (origin.encode(), size),
            b" " * size,
        )
        head = data.split(b"\r\n\r\n")[0].decode().split("\r\n")
        self.assertEqual(head[0], "HTTP/1.1 413 Payload Too Large")
        self.assertIn(f"Access-Control-Allow-Origin: {origin}", head[1:])
        self.assertIn(f"Vary: {VARY}", head[1:])

    def test_second_instance_fails_to_bind(self):
        status, stdout, stderr = run(["-d", self.ws, "ui"], env=base_env(DEV_MODE="1"))
        self.assertEqual(
            (status, stdout, stderr), (101, "", "Failed to bind 0.0.0.0:5065: Address already in use\n")
        )
        self.assert_json(self.request("GET", "/api/validations"), "[]")
        self.assertEqual(self.server.stdout(), qmserver.START_LINE)

    def test_stalled_clients_do_not_block_others(self):
        stalled = []
        for partial in [b"", b"GET /api/vali", b"POST /api/architecture HTTP/1.1\r\nHost: localhost\r\nContent-Len"]:
            sock = socket.create_connection(("127.0.0.1", qmserver.PORT), timeout=30)
            self.addCleanup(sock.close)
            sock.sendall(partial)
            stalled.append(sock)
        # More stalled connections than the server has threads, and requests on
        # fresh connections are all answered meanwhile.
        for i in range(2 * (os.cpu_count() or 1)):
            sock = socket.create_connection(("127.0.0.1", qmserver.PORT), timeout=30)
            self.addCleanup(sock.close)
            sock.sendall(b"GET /api/validations HTTP/1.1\r\nHost: loc")
            stalled.append(sock)
        for _ in range(3):
            self.assert_json(self.request("GET", "/api/validations"), "[]")
            self.assertEqual(self.request("GET", "/").status, 200)
        # A stalled request is answered once it is completed.
        stalled[1].sendall(b"dations HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        self.assertTrue(read_raw(stalled[1]).endswith(b"\r\n\r\n[]"))
        for sock in stalled:
            sock.setblocking(False)
            with self.subTest(peer=sock.getsockname()):
                if sock is not stalled[1]:
                    with self.assertRaises(BlockingIOError):  # nothing sent to a half request
                        sock.recv(1)


if __name__ == "__main__":
    unittest.main()
