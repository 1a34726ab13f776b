"""Saves of the definition keep what a plain write keeps: a writable file in a
directory the user cannot write to, the owner and group of a file that another user
(root, typically in a CI container) saves, hard links; and the temporary files of a
killed writer do not stay forever.
"""

import os
import shutil
import subprocess
import unittest

import qmtest
from qmtest import WorkspaceTestCase, package, under, workspace_manifest

NOBODY = 65534


def as_nobody(args):
    """The binary run as uid/gid 65534 with no supplementary groups."""
    setpriv = shutil.which("setpriv")
    if os.geteuid() != 0 or setpriv is None:
        raise unittest.SkipTest("needs root and setpriv to run as a second, unprivileged user")
    return subprocess.run(
        [setpriv, f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", qmtest.BIN, *args],
        env=qmtest.base_env(DEV_MODE="1"),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=qmtest.RUN_TIMEOUT_SECONDS,
    )


class SaveTest(WorkspaceTestCase):
    def synced_workspace(self):
        """A workspace whose validation changes the stored dependency list of `a`."""
        ws = self.workspace(
            {
                "Cargo.toml": workspace_manifest(["crates/*"]),
                **under("crates/a", package("a", ["b"])),
                **under("crates/b", package("b")),
                qmtest.DEFINITION: qmtest.pretty(qmtest.definition(packages=[("a", [])])),
            }
        )
        # Readable (and the binary reachable) for the second user.
        for path in (os.path.dirname(ws), ws):
            os.chmod(path, 0o755)
        return ws

    def assert_synced(self, ws):
        self.assertEqual(self.read_definition(ws)["packages"][0]["dependencies"], ["b"])

    def test_writable_file_in_a_directory_the_user_cannot_write(self):
        ws = self.synced_workspace()
        file = os.path.join(ws, qmtest.DEFINITION)
        os.chmod(file, 0o666)
        result = as_nobody(["-d", ws, "validate"])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, qmtest.ALL_CLEAR, ""))
        self.assert_synced(ws)
        self.assertEqual(os.stat(file).st_uid, 0)

    def test_a_file_of_another_owner_keeps_owner_group_and_mode(self):
        ws = self.synced_workspace()
        file = os.path.join(ws, qmtest.DEFINITION)
        os.chown(file, NOBODY, NOBODY)
        os.chmod(file, 0o640)
        self.assert_result(self.validate(ws), 0, qmtest.ALL_CLEAR)
        self.assert_synced(ws)
        info = os.stat(file)
        self.assertEqual((info.st_uid, info.st_gid, info.st_mode & 0o7777), (NOBODY, NOBODY, 0o640))

    def test_hard_links_are_kept(self):
        ws = self.synced_workspace()
        file = os.path.join(ws, qmtest.DEFINITION)
        other = os.path.join(self.tempdir(), "shared-definition.json")
        os.link(file, other)
        self.assert_result(self.validate(ws), 0, qmtest.ALL_CLEAR)
        self.assert_synced(ws)
        self.assertTrue(os.path.samefile(file, other))
        with open(other, "rb") as f:
            self.assertEqual(f.read(), self.read_definition_bytes(ws))

    def test_temporaries_of_writers_that_are_gone_are_removed(self):
        ws = self.synced_workspace()
        gone_pid = subprocess.Popen(["true"])
        gone_pid.wait()
        stale = os.path.join(ws, f".{qmtest.DEFINITION}.{gone_pid.pid}.0badf00d.tmp")
        live = os.path.join(ws, f".{qmtest.DEFINITION}.{os.getpid()}.0badf00d.tmp")
        unrelated = os.path.join(ws, ".other.json.1.0badf00d.tmp")
        for path in (stale, live, unrelated):
            with open(path, "w") as f:
                f.write("{")
        self.assert_result(self.validate(ws), 0, qmtest.ALL_CLEAR)
        self.assertFalse(os.path.exists(stale))
        self.assertTrue(os.path.exists(live))  # its writer (this test) is still running
        self.assertTrue(os.path.exists(unrelated))
        # The saves themselves leave nothing behind.
        self.assertEqual(
            sorted(name for name in os.listdir(ws) if name.endswith(".tmp")),
            sorted(os.path.basename(p) for p in (live, unrelated)),
        )


if __name__ == "__main__":
    unittest.main()
