"""The CI jobs and the pre-commit hook that the README offers, run here as far as this machine
allows: every command of the GitHub Actions and GitLab CI jobs except the package installation
(which CI does for real with the built .deb), on a git repository holding the example workspace,
with the installed binary's name on the PATH; and the hook's command on a committed, up-to-date
definition, which must come out byte for byte the same."""

import os
import re
import shutil
import subprocess

import yaml

from qmtest import BIN, REPO_ROOT, WorkspaceTestCase, base_env, violation_output
from test_ci_output import CiOutputCase

EXAMPLE = os.path.join(REPO_ROOT, "examples", "demo-workspace")
EXAMPLE_RESULT = violation_output([("shop-service", "Application", "shop-storage", "Adapters")])


def readme_yaml_after(heading):
    with open(os.path.join(REPO_ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split(heading + "\n", 1)[1]
    block = re.search(r"```yaml\n(.*?)```", section, re.S).group(1)
    return yaml.safe_load(block)


class ReadmeJobsTest(CiOutputCase):
    def repository(self):
        root = self.tempdir()
        repo = os.path.join(root, "repo")
        shutil.copytree(EXAMPLE, repo)
        git(repo, "init", "-q")
        bindir = os.path.join(root, "bin")
        os.makedirs(bindir)
        os.symlink(BIN, os.path.join(bindir, "quillmark"))
        return root, repo, bindir

    def run_command(self, command, cwd, bindir, env):
        full = self.env(**env)
        full["PATH"] = bindir + os.pathsep + full["PATH"]
        return subprocess.run(["bash", "-c", command], cwd=cwd, env=full, capture_output=True, text=True,
                              timeout=120)

    def test_github_actions_job(self):
        workflow = readme_yaml_after("### GitHub Actions job")
        steps = workflow["jobs"]["architecture"]["steps"]
        root, repo, bindir = self.repository()
        summary = os.path.join(root, "summary.md")
        ran = 0
        sarif = None
        for step in steps:
            if "run" in step:
                if "apt-get install" in step["run"]:
                    continue
                env = dict(step.get("env", {}), GITHUB_ACTIONS="true", GITHUB_STEP_SUMMARY=summary)
                result = self.run_command(step["run"], repo, bindir, env)
                ran += 1
                self.assertEqual((result.returncode, result.stdout), (1, EXAMPLE_RESULT), result.stderr)
                self.assertIn("::error file=" + os.path.join(repo, "crates"), result.stderr)
            elif step.get("uses", "").startswith("github/codeql-action/upload-sarif"):
                sarif = os.path.join(repo, step["with"]["sarif_file"])
                self.assertEqual(step.get("if"), "always()", "the upload must run after a failing check")
        self.assertEqual(ran, 1)
        log = self.check_sarif(sarif)
        self.assertEqual([r["ruleId"] for r in log["runs"][0]["results"]], ["layer-rule-violation"])
        self.assertIn("1 rule violation found.", self.read(summary).decode())

    def test_gitlab_ci_job(self):
        job = readme_yaml_after("### GitLab CI job")["architecture"]
        _, repo, bindir = self.repository()
        ran = 0
        for command in job["script"]:
            if "apt-get install" in command:
                continue
            result = self.run_command(command, repo, bindir, job["variables"])
            ran += 1
            self.assertEqual((result.returncode, result.stdout), (1, EXAMPLE_RESULT), result.stderr)
            self.assertIn("note: shop-service -> shop-storage", result.stderr)
        self.assertEqual(ran, 1)
        self.assertEqual(job["artifacts"]["when"], "always")
        reports = job["artifacts"]["reports"]
        _, cases = self.check_junit(os.path.join(repo, reports["junit"]))
        self.assertEqual(len(cases["shop-service"]), 1)
        issues = self.check_code_quality(os.path.join(repo, reports["codequality"]))
        self.assertEqual([i["location"] for i in issues if i["check_name"] == "layer-rule-violation"],
                         [{"path": "crates/service/Cargo.toml", "lines": {"begin": 12}}])


class PreCommitHookTest(CiOutputCase):
    def test_hook_leaves_a_committed_up_to_date_definition_unchanged(self):
        with open(os.path.join(REPO_ROOT, ".pre-commit-hooks.yaml"), encoding="utf-8") as f:
            (hook,) = yaml.safe_load(f)
        self.assertEqual(hook["language"], "system")
        self.assertFalse(hook["pass_filenames"])
        files = re.compile(hook["files"])
        for path, matches in [("Cargo.toml", True), ("crates/a/Cargo.toml", True), ("architecture-def.json", True),
                              ("sub/architecture-baseline.json", True), ("src/lib.rs", False),
                              ("Cargo.lock", False), ("my-architecture-def.json", False)]:
            self.assertEqual(bool(files.search(path)), matches, path)

        root = self.tempdir()
        repo = os.path.join(root, "repo")
        shutil.copytree(EXAMPLE, repo)
        git(repo, "init", "-q")
        bindir = os.path.join(root, "bin")
        os.makedirs(bindir)
        os.symlink(BIN, os.path.join(bindir, "quillmark"))
        env = self.env()
        env["PATH"] = bindir + os.pathsep + env["PATH"]
        command = [hook["entry"], *hook["args"]]
        # Bring the definition up to date once, as a developer does before committing it.
        subprocess.run(command, cwd=repo, env=env, capture_output=True, check=False, timeout=120)
        with open(os.path.join(repo, "architecture-baseline.json"), "w") as f:
            f.write('{\n  "accepted": []\n}')
        git(repo, "add", "-A")
        git(repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "definition")
        with open(os.path.join(repo, "architecture-def.json"), "rb") as f:
            committed = f.read()
        for _ in range(2):
            result = subprocess.run(command, cwd=repo, env=env, capture_output=True, text=True, timeout=120)
            self.assertEqual((result.returncode, result.stdout), (1, EXAMPLE_RESULT), result.stderr)
            self.assertEqual(git(repo, "status", "--porcelain"), "")
            with open(os.path.join(repo, "architecture-def.json"), "rb") as f:
                self.assertEqual(f.read(), committed)


def git(repo, *args):
    return subprocess.run(["git", *args], cwd=repo, capture_output=True, text=True, check=True).stdout
