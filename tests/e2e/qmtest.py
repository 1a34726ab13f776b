"""Shared helpers for the end-to-end tests of the quillmark binary.

Every test writes a small workspace into a fresh temporary directory and runs
the real binary on it with `-d <absolute path>`; nothing depends on the
current working directory of the test process.
"""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("QUILLMARK_BIN", "")
REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFINITION = "architecture-def.json"

ALL_CLEAR = "\u2705 No rule violations found.\n"
VIOLATIONS_HEADER = "\u26a0\ufe0f Rule violations found.\n"

DEFAULT_DEFINITION = (
    "{\n"
    '  "layers": [],\n'
    '  "packages": [],\n'
    '  "rules": [],\n'
    '  "planned_packages": [],\n'
    '  "domains": [],\n'
    '  "rule_violations": []\n'
    "}"
)

# Variables that change what the binary does or where its event goes. They are
# removed from the inherited environment unless a test sets them itself.
_CONTROLLED_ENV = (
    "DEV_MODE",
    "QUILLMARK_EVENT_URL",
    "QUILLMARK_ALLOW_REMOTE",
    "http_proxy",
    "https_proxy",
    "all_proxy",
    "HTTP_PROXY",
    "HTTPS_PROXY",
    "ALL_PROXY",
    "no_proxy",
    "NO_PROXY",
)

RUN_TIMEOUT_SECONDS = 60


def base_env(**overrides):
    """The inherited environment without the controlled variables, plus `overrides`."""
    env = {k: v for k, v in os.environ.items() if k not in _CONTROLLED_ENV}
    env.update(overrides)
    return env


def run(args, env=None, cwd=None, argv0=None):
    """Runs the binary with `args` and returns (status, stdout, stderr) as text.

    `args` may hold bytes for arguments that are not valid UTF-8. `argv0`
    replaces the first process argument (the binary is still started by its path).
    Output that is not valid UTF-8 shows up as backslash escapes, so that
    comparisons with expected texts fail visibly instead of raising.
    """
    if not BIN:
        raise unittest.SkipTest("QUILLMARK_BIN is not set")
    argv = [BIN if argv0 is None else argv0, *args]
    proc = subprocess.run(
        argv,
        executable=BIN,
        env=base_env() if env is None else env,
        cwd=cwd,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=RUN_TIMEOUT_SECONDS,
    )
    return (
        proc.returncode,
        proc.stdout.decode("utf-8", "backslashreplace"),
        proc.stderr.decode("utf-8", "backslashreplace"),
    )


def write_tree(root, files):
    """Writes {relative path: text or bytes} below `root`; a path ending in "/" makes a directory."""
    for rel, content in files.items():
        path = os.path.join(root, rel)
        if rel.endswith("/"):
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = content.encode("utf-8") if isinstance(content, str) else content
        with open(path, "wb") as f:
            f.write(data)


def package(name, deps=(), extra=""):
    """Files of one package: a manifest with `deps` as path dependencies on sibling crates, and src/lib.rs."""
    lines = ["[package]", f'name = "{name}"', 'version = "0.1.0"', 'edition = "2021"', "", "[dependencies]"]
    for dep in deps:
        lines.append(f'{dep} = {{ path = "../{dep}" }}')
    manifest = "\n".join(lines) + "\n" + extra
    return {"Cargo.toml": manifest, "src/lib.rs": "pub fn f() {}\n"}


def under(prefix, files):
    """Prefixes every path of `files` with `prefix/`."""
    return {f"{prefix}/{rel}": content for rel, content in files.items()}


def workspace_manifest(members=None, exclude=None, extra=""):
    lines = ["[workspace]", 'resolver = "2"']
    if members is not None:
        lines.append("members = " + json.dumps(members))
    if exclude is not None:
        lines.append("exclude = " + json.dumps(exclude))
    return "\n".join(lines) + "\n" + extra


def pretty(definition):
    """The file form of a definition: two-space indentation, no final newline."""
    return json.dumps(definition, indent=2, ensure_ascii=False)


def definition(layers=(), packages=(), rules=(), planned=(), domains=(), violations=()):
    """A definition document as a dict, with the keys in file order.

    layers: (name, [package names]); packages: (name, [deps]) or full dicts;
    rules: (from, to); violations: (from_package, from_layer, to_package, to_layer).
    """

    def pkg(p):
        if isinstance(p, dict):
            return p
        name, deps = p
        return {"name": name, "dependencies": list(deps), "focus": None, "description": ""}

    return {
        "layers": [{"name": n, "description": "", "packages": list(ps)} for n, ps in layers],
        "packages": [pkg(p) for p in packages],
        "rules": [{"from": f, "to": t} for f, t in rules],
        "planned_packages": [pkg(p) for p in planned],
        "domains": list(domains),
        "rule_violations": [violation(*v) for v in violations],
    }


def violation(from_package, from_layer, to_package, to_layer):
    return {
        "from_package": from_package,
        "from_layer": from_layer,
        "to_package": to_package,
        "to_layer": to_layer,
    }


def violation_output(violations):
    """The standard output of `validate` for a list of (from_package, from_layer, to_package, to_layer)."""
    if not violations:
        return ALL_CLEAR
    lines = [f"Violation: {p} (layer: {a}) -> {d} (layer: {b}) is not allowed.\n" for p, a, d, b in violations]
    return VIOLATIONS_HEADER + "".join(lines)


class WorkspaceTestCase(unittest.TestCase):
    """Base class: temporary workspaces that are removed after the test.

    Set QM_E2E_KEEP=1 to keep them for inspection.
    """

    maxDiff = None

    def setUp(self):
        if not BIN:
            self.skipTest("QUILLMARK_BIN is not set")

    def tempdir(self):
        path = tempfile.mkdtemp(prefix="qm-e2e-")
        if os.environ.get("QM_E2E_KEEP"):
            print(f"\nkeeping {path}")
        else:
            self.addCleanup(_remove_tree, path)
        return path

    def workspace(self, files, subdir=None):
        """Writes `files` into a fresh temporary directory (or into `subdir` below it); returns that path."""
        root = self.tempdir()
        if subdir is not None:
            root = os.path.join(root, subdir)
            os.makedirs(root)
        write_tree(root, files)
        return root

    def validate(self, ws, env=None):
        return run(["-d", ws, "validate"], env=env)

    def read_definition_bytes(self, ws):
        with open(os.path.join(ws, DEFINITION), "rb") as f:
            return f.read()

    def read_definition(self, ws):
        return json.loads(self.read_definition_bytes(ws).decode("utf-8"))

    def assert_result(self, result, status, stdout, stderr=""):
        self.assertEqual(result, (status, stdout, stderr))


def _remove_tree(path):
    # Tests make files read-only and add symbolic links; make sure removal works anyway.
    for dirpath, dirnames, _ in os.walk(path):
        for d in dirnames:
            full = os.path.join(dirpath, d)
            if not os.path.islink(full):
                os.chmod(full, 0o755)
    shutil.rmtree(path, ignore_errors=True)
