"""Faults around the definition file: processes killed mid-save, a full disk, a read-only
file system, and directories where files belong.

Saves are atomic (temporary file in the same directory, flushed, renamed over the old one),
so whatever happens the file holds exactly one complete document, and a save that fails
leaves the old bytes and no temporary file behind. A process killed with SIGKILL may leave
its temporary file; that one may hold only the beginning of a document.

The disk tests mount a small tmpfs and need root; without it they are skipped.
Set QM_FAULT_SEED to replay the random kill moments of a failed run.
"""

import errno
import http.client
import os
import random
import re
import subprocess
import tempfile
import threading
import time
import unittest

import qmserver
import qmtest
import test_ui_server as ui
from qmtest import DEFINITION, definition, package, pretty, under, violation_output, workspace_manifest

JSON_HEADERS = {"Content-Type": "application/json"}
TEMPORARY = re.compile(r"^\.architecture-def\.json\.[0-9]+\.[0-9a-f]{8}\.tmp$")
PAGE = 4096
NO_SPACE = "No space left on device (os error 28)"
READ_ONLY = "Read-only file system (os error 30)"
IS_DIRECTORY = "Is a directory (os error 21)"

SEED = int(os.environ.get("QM_FAULT_SEED") or random.randrange(1 << 32))

SERVER_WORKSPACE = {
    "Cargo.toml": workspace_manifest(members=["crates/*"]),
    **under("crates/app", package("app", ("core",))),
    **under("crates/core", package("core")),
}

SMALL = definition(layers=[("App", ["app"]), ("Domain", ["core"])], rules=[("App", "Domain")])

# About 120 KB in file form, so that writing it takes a while.
LARGE = definition(
    layers=[("Everything", [f"pkg{i:03}" for i in range(300)])],
    packages=[
        {"name": f"pkg{i:03}", "dependencies": [f"pkg{j:03}" for j in range(i)][-3:], "focus": "Business",
         "description": f"package {i} " + "\u00e9crit " * 40}
        for i in range(300)
    ],
)

# `h` depends on c0..c9, and no rule lets layer High reach layer Low: ten violations. The
# long layer names make the stored violations add more than a page to the file, and the long
# layer description makes the file about 100 KB.
LOW, HIGH = "Low-" + "l" * 200, "High-" + "h" * 200
CRATES = [f"c{i}" for i in range(10)]
VALIDATE_WORKSPACE = {
    "Cargo.toml": workspace_manifest(members=["crates/*"]),
    **under("crates/h", package("h", CRATES)),
    **{path: text for name in CRATES for path, text in under(f"crates/{name}", package(name)).items()},
}
VALIDATE_VIOLATIONS = [("h", HIGH, c, LOW) for c in CRATES]


def validate_definition(violations):
    """The definition of VALIDATE_WORKSPACE, its dependency lists already in sync with the scan."""
    doc = definition(
        layers=[(LOW, CRATES), (HIGH, ["h"])],
        packages=[("h", CRATES)] + [(c, []) for c in CRATES],
        rules=[(LOW, HIGH)],
        violations=violations,
    )
    doc["layers"][0]["description"] = "x" * 100_000
    return doc


VALIDATE_BEFORE = pretty(validate_definition([])).encode()
VALIDATE_AFTER = pretty(validate_definition(VALIDATE_VIOLATIONS)).encode()


def wait_for(condition, proc, give_up_seconds=5):
    """Polls `condition` until it holds or `proc` has ended; the bound only prevents a hang."""
    give_up = time.monotonic() + give_up_seconds
    while not condition() and proc.poll() is None and time.monotonic() < give_up:
        pass


def new_temporary_file(ws):
    """A condition that holds once `ws` has a temporary file that is not there now."""
    before = set(os.listdir(ws))
    return lambda: any(TEMPORARY.match(n) and n not in before for n in os.listdir(ws))


def pages(size):
    return -(-size // PAGE)


class KilledProcessTest(ui.ServerTestCase):
    """SIGKILL at random moments: the file is always one whole document, and loads again."""

    ROUNDS = 16

    def leftovers(self, ws, expected_entries, documents):
        """Checks that `ws` holds only its own entries, plus temporary files of killed saves
        that each hold the beginning of one of `documents`."""
        extra = sorted(set(os.listdir(ws)) - expected_entries)
        for name in extra:
            self.assertRegex(name, TEMPORARY, f"seed {SEED}")
            with open(os.path.join(ws, name), "rb") as f:
                partial = f.read()
            self.assertTrue(any(doc.startswith(partial) for doc in documents), f"seed {SEED}: {name} {partial[:100]!r}")

    def test_server_killed_while_saving(self):
        rng = random.Random(SEED)
        ws = self.workspace(SERVER_WORKSPACE)
        path = os.path.join(ws, DEFINITION)
        wire = {"small": ui.compact(SMALL).encode(), "large": ui.compact(LARGE).encode()}

        # Clean saves of both documents give the two file states a kill may leave.
        self.server = qmserver.start_server(self, ws)
        files = {}
        for name, doc in [("small", SMALL), ("large", LARGE)]:
            self.assert_json(self.post_definition(doc), wire[name].decode())
            with open(path, "rb") as f:
                files[name] = f.read()
            self.assertEqual(files[name], pretty(doc).encode())
        self.assertGreater(len(files["large"]), 100_000)
        self.server.cleanup()
        entries = set(os.listdir(ws))

        for round_number in range(self.ROUNDS + 1):
            with open(path, "rb") as f:
                on_disk = f.read()
            stored = [name for name, content in files.items() if content == on_disk]
            self.assertEqual(len(stored), 1, f"seed {SEED} round {round_number}: file holds {on_disk[:200]!r}")
            # A fresh server loads whatever the killed one left.
            self.server = qmserver.start_server(self, ws)
            self.assert_json(self.request("GET", "/api/architecture"), wire[stored[0]].decode())
            if round_number == self.ROUNDS:
                break

            killed = threading.Event()
            failures = []

            def client(first):
                conn = qmserver.connection(timeout=30)
                names = ["small", "large"] if first == "small" else ["large", "small"]
                sent = 0
                try:
                    while True:
                        name = names[sent % 2]
                        sent += 1
                        conn.request("POST", "/api/architecture", body=wire[name], headers=JSON_HEADERS)
                        response = conn.getresponse()
                        body = response.read()
                        if (response.status, body) != (200, wire[name]) and not killed.is_set():
                            failures.append(f"{name}: {response.status} {body[:200]!r}")
                            return
                except (OSError, http.client.HTTPException) as error:
                    if not killed.is_set():
                        failures.append(f"before the kill: {error!r}")
                finally:
                    conn.close()

            saving = new_temporary_file(ws)
            threads = [threading.Thread(target=client, args=(first,)) for first in ("small", "large")]
            for t in threads:
                t.start()
            if round_number % 2 == 0:
                time.sleep(rng.uniform(0.0, 0.2))
            else:
                # Kill as soon as a save has its temporary file open, to hit the middle of a write.
                wait_for(saving, self.server.proc)
            killed.set()
            self.server.proc.kill()
            self.server.proc.wait()
            for t in threads:
                t.join()
            self.assertEqual(failures, [], f"seed {SEED} round {round_number}")
            self.assertEqual(self.server.stderr(), "")
            self.server.cleanup()
            self.leftovers(ws, entries, list(files.values()))

    def test_validate_killed_while_storing_violations(self):
        rng = random.Random(SEED)
        ws = self.workspace({**VALIDATE_WORKSPACE, DEFINITION: VALIDATE_BEFORE})
        path = os.path.join(ws, DEFINITION)
        entries = set(os.listdir(ws))

        started = time.monotonic()
        self.assert_result(self.validate(ws), 1, violation_output(VALIDATE_VIOLATIONS))
        duration = time.monotonic() - started  # only spreads the kill moments over a run
        self.assertEqual(self.read_definition_bytes(ws), VALIDATE_AFTER)

        for round_number in range(20):
            with open(path, "wb") as f:
                f.write(VALIDATE_BEFORE)
            original = os.stat(path).st_ino
            saving = new_temporary_file(ws)
            proc = subprocess.Popen(
                [qmtest.BIN, "-d", ws, "validate"],
                env=qmtest.base_env(),
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
            mode = round_number % 3
            if mode == 0:
                time.sleep(rng.uniform(0.0, duration))
            else:
                # 1: kill while the dependency sync writes; 2: once the sync's save has replaced
                # the file, kill while the violations are written.
                if mode == 2:
                    wait_for(lambda: os.stat(path).st_ino != original, proc)
                wait_for(saving, proc)
            proc.kill()
            status = proc.wait()
            on_disk = self.read_definition_bytes(ws)
            message = f"seed {SEED} round {round_number}: status {status}, file {on_disk[:200]!r}"
            self.assertIn(on_disk, (VALIDATE_BEFORE, VALIDATE_AFTER), message)
            if status == 1:  # the run was over before the kill
                self.assertEqual(on_disk, VALIDATE_AFTER, message)
            self.leftovers(ws, entries, [VALIDATE_BEFORE, VALIDATE_AFTER])

        # The next run reads whatever was left and stores its result.
        self.assert_result(self.validate(ws), 1, violation_output(VALIDATE_VIOLATIONS))
        self.assertEqual(self.read_definition_bytes(ws), VALIDATE_AFTER)


class SmallFileSystemTest(ui.ServerTestCase):
    """Workspaces on a tmpfs of their own, which the tests fill up or make read-only."""

    SIZE = 1024 * 1024

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root; these tests run only as root")
        self.mount = super().tempdir()
        try:
            done = subprocess.run(
                ["mount", "-t", "tmpfs", "-o", f"size={self.SIZE},mode=0755", "tmpfs", self.mount],
                capture_output=True,
                text=True,
            )
        except OSError as error:
            self.skipTest(f"cannot mount a tmpfs: {error}")
        if done.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs: {done.stderr.strip()}")
        self.addCleanup(self.unmount)
        self.filler = os.path.join(self.mount, "filler")

    def unmount(self):
        if subprocess.run(["umount", self.mount], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", self.mount], check=True)

    def tempdir(self):
        # Every workspace of these tests lives on the small file system.
        return tempfile.mkdtemp(dir=self.mount)

    def leave_free(self, free_pages):
        """Fills the file system so that exactly `free_pages` pages stay free."""
        fd = os.open(self.filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        try:
            while True:
                try:
                    os.write(fd, b"\0" * PAGE)
                except OSError as error:
                    if error.errno != errno.ENOSPC:
                        raise
                    break
        finally:
            os.close(fd)
        os.truncate(self.filler, (pages(os.path.getsize(self.filler)) - free_pages) * PAGE)
        self.assertEqual(os.statvfs(self.mount).f_bavail, free_pages)

    def make_room(self):
        os.remove(self.filler)

    def remount(self, mode):
        subprocess.run(["mount", "-o", f"remount,{mode}", self.mount], check=True)

    def assert_unchanged(self, before, entries):
        self.assertEqual(self.definition_bytes(), before)
        self.assertEqual(set(os.listdir(self.ws)), entries)

    def test_post_larger_than_the_free_space(self):
        self.start(SERVER_WORKSPACE)
        self.assert_json(self.post_definition(SMALL), ui.compact(SMALL))
        before = self.definition_bytes()
        entries = set(os.listdir(self.ws))
        self.leave_free(2)

        self.assert_text(self.post_definition(LARGE), 500, NO_SPACE)
        self.assert_unchanged(before, entries)
        self.assertEqual(self.new_stderr(), "")
        self.assert_json(self.request("GET", "/api/architecture"), ui.compact(SMALL))
        # A document that fits is still saved on the nearly full disk.
        smaller = {**SMALL, "rules": []}
        self.assert_json(self.post_definition(smaller), ui.compact(smaller))
        self.assertEqual(self.definition_bytes(), pretty(smaller).encode())

        self.make_room()
        self.assert_json(self.post_definition(LARGE), ui.compact(LARGE))
        self.assertEqual(self.definition_bytes(), pretty(LARGE).encode())
        self.assertEqual(set(os.listdir(self.ws)), entries)

    def test_validation_on_a_full_disk(self):
        self.assertGreater(pages(len(VALIDATE_AFTER)), pages(len(VALIDATE_BEFORE)))
        self.start({**VALIDATE_WORKSPACE, DEFINITION: VALIDATE_BEFORE})
        entries = set(os.listdir(self.ws))
        # No room at all: the dependency sync, which saves first, fails and the run reports it.
        # Room for the synced file only: the sync's save goes through (same bytes), storing
        # the violations does not.
        sync_fails = (2, "", f"Failed to run validation {NO_SPACE}\n")
        store_fails = (101, "", f"Failed to save config: {NO_SPACE}\n")
        cases = [
            (0, sync_fails, (500, NO_SPACE, "")),
            (pages(len(VALIDATE_BEFORE)), store_fails, (500, f"Failed to save config: {NO_SPACE}", store_fails[2])),
        ]
        for free_pages, command, (status, body, stderr) in cases:
            with self.subTest(free_pages=free_pages):
                self.leave_free(free_pages)
                self.assertEqual(self.validate(self.ws), command)
                self.assert_unchanged(VALIDATE_BEFORE, entries)
                self.assert_text(self.request("GET", "/api/validations"), status, body)
                self.assertEqual(self.new_stderr(), stderr)
                self.assert_unchanged(VALIDATE_BEFORE, entries)
                self.make_room()
        self.assert_json(self.request("GET", "/api/validations"), ui.compact(
            validate_definition(VALIDATE_VIOLATIONS)["rule_violations"]))
        self.assertEqual(self.definition_bytes(), VALIDATE_AFTER)

    def test_read_only_file_system_while_the_server_runs(self):
        self.start(SERVER_WORKSPACE)
        self.assert_json(self.post_definition(SMALL), ui.compact(SMALL))
        before = self.definition_bytes()
        entries = set(os.listdir(self.ws))
        self.remount("ro")
        self.addCleanup(self.remount, "rw")

        self.assert_text(self.post_definition(LARGE), 500, READ_ONLY)
        self.assert_text(self.request("GET", "/api/validations"), 500, READ_ONLY)
        self.assertEqual(self.validate(self.ws), (2, "", f"Failed to run validation {READ_ONLY}\n"))
        # Reading needs no writing.
        self.assert_json(self.request("GET", "/api/architecture"), ui.compact(SMALL))
        self.assertEqual(self.new_stderr(), "")
        self.assert_unchanged(before, entries)

        self.remount("rw")
        self.assert_json(self.post_definition(LARGE), ui.compact(LARGE))
        self.assertEqual(self.definition_bytes(), pretty(LARGE).encode())


class DirectoryInPlaceTest(ui.ServerTestCase):
    """A directory where the server expects a file: requests fail, the server goes on."""

    def setUp(self):
        super().setUp()
        self.start(SERVER_WORKSPACE)

    def test_definition_path_is_a_directory(self):
        os.mkdir(os.path.join(self.ws, DEFINITION))
        entries = set(os.listdir(self.ws))
        requests = [
            ("GET", "/api/architecture", None),
            ("GET", "/api/validations", None),
            ("GET", "/api/architecture-metrics", None),
            ("POST", "/api/architecture", ui.compact(SMALL)),
        ]
        for method, target, body in requests:
            with self.subTest(method=method, target=target):
                headers = JSON_HEADERS if body is not None else None
                self.assert_text(self.request(method, target, body=body, headers=headers), 500, IS_DIRECTORY)
                self.assertEqual(set(os.listdir(self.ws)), entries)
                self.assertEqual(os.listdir(os.path.join(self.ws, DEFINITION)), [])
        self.assertEqual(self.new_stderr(), "")

        os.rmdir(os.path.join(self.ws, DEFINITION))
        self.assert_json(self.post_definition(SMALL), ui.compact(SMALL))
        self.assertEqual(self.definition_bytes(), pretty(SMALL).encode())

    def test_cargo_toml_replaced_by_a_directory_and_restored(self):
        self.assert_json(self.post_definition(SMALL), ui.compact(SMALL))
        manifest = os.path.join(self.ws, "Cargo.toml")
        os.rename(manifest, manifest + ".away")
        os.mkdir(manifest)
        # The directory passes the workspace check; reading it as the root manifest fails.
        scan_failure = f"Failed to read {manifest}: {IS_DIRECTORY}\nFailed to parse root manifest\n"
        for target in ["/api/dependency-graph", "/api/validations"]:
            with self.subTest(target=target):
                self.assert_text(self.request("GET", target), 500, "Failed to parse root manifest")
                self.assertEqual(self.new_stderr(), scan_failure)
        self.assertEqual(self.definition_bytes(), pretty(SMALL).encode())
        # The definition itself does not need the manifest.
        self.assert_json(self.post_definition(LARGE), ui.compact(LARGE))
        self.assert_json(self.request("GET", "/api/architecture"), ui.compact(LARGE))
        self.assertEqual(self.new_stderr(), "")

        os.rmdir(manifest)
        os.rename(manifest + ".away", manifest)
        self.assert_json(self.post_definition(SMALL), ui.compact(SMALL))
        self.assert_json(self.request("GET", "/api/validations"), "[]")
        self.assertEqual(
            self.request("GET", "/api/dependency-graph").body.decode().split(',"timestamp"')[0],
            '{"dependency_graph":{"app":["core"],"core":[]}',
        )
        self.assertEqual(self.new_stderr(), "")


if __name__ == "__main__":
    unittest.main()
