"""File names that are not UTF-8, as the package graph shows them.

A name is shown as its lossy UTF-8 decoding: one U+FFFD for each maximal
ill-formed subsequence. So a cut three-byte sequence (`\\xe2\\x82`) is one
replacement character and two stray bytes (`\\xff\\xfe`) are two, and the two
source files below stay two modules. Starts the real server on port 5065.
"""

import json
import unittest

import qmserver
from qmtest import WorkspaceTestCase, package, under, workspace_manifest

# Python keeps undecodable bytes of file names as lone surrogates (U+DC80..U+DCFF).
CUT_SEQUENCE = "\udce2\udc82"  # E2 82: the start of a three-byte character
STRAY_BYTES = "\udcff\udcfe"  # FF FE: two bytes that start nothing


class NonUtf8FileNameTest(WorkspaceTestCase):
    def test_each_ill_formed_subsequence_is_one_replacement_character(self):
        files = {
            "Cargo.toml": workspace_manifest(members=["crates/*"]),
            **under("crates/p", package("p")),
            f"crates/p/src/{CUT_SEQUENCE}.rs": "pub struct A;\n",
            f"crates/p/src/{STRAY_BYTES}.rs": "pub struct B;\n",
            f"crates/p/src/x{CUT_SEQUENCE}y/mod.rs": "pub struct C;\n",
        }
        ws = self.workspace(files)
        qmserver.start_server(self, ws)
        conn = qmserver.connection()
        try:
            conn.request("GET", "/api/packages/p/graph")
            response = conn.getresponse()
            body = response.read()
        finally:
            conn.close()
        self.assertEqual(response.status, 200, body)
        document = json.loads(body)
        names = sorted(node["data"]["id"] for node in document["cytoscape_data"]["nodes"])
        self.assertEqual(names, sorted(["lib", "\ufffd", "\ufffd\ufffd", "x\ufffdy"]))
        self.assertEqual(document["module_amount"], 4)


if __name__ == "__main__":
    unittest.main()
