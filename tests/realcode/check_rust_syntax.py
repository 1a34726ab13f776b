#!/usr/bin/env python3
"""Checks the Rust syntax reader against the Rust compiler's parser on real code.

For every .rs file below the roots (default: the crate sources that Debian's
librust-*-dev packages install under /usr/share/cargo/registry), the compiler
is asked whether the file parses:

    RUSTC_BOOTSTRAP=1 rustc --edition E -Zparse-crate-root-only -Zunpretty=normal FILE

with E = 2021, then 2018, 2015 and 2024 while it rejects the file. That mode
parses the file alone (`mod x;` files are not loaded, nothing is expanded) and
prints the file back, from which the top-level `use` trees are read. The
reader's view comes from rust_syntax_dump.cpp, built here with g++ against
src/rust_syntax/*.cpp. The two are compared per file: accepted or rejected, and
for accepted files the leaves of the top-level use trees in order.

Crate sources: `apt-get install -y --no-install-recommends librust-syn-dev
librust-serde-dev librust-tokio-dev ...` (a few hundred; never commit them).
Leave out the packages that pull in libcurl4-gnutls-dev (librust-curl-sys-dev,
librust-curl-dev, librust-cargo-dev, librust-crates-io-dev,
librust-git2-curl-dev): it replaces the libcurl4-openssl-dev the build needs.

Compiler results are cached (keyed by path, size and mtime), so a second run
only re-runs the reader. Not part of the test suite: it needs rustc and the
crate sources, and a full run takes a while.

    tests/realcode/check_rust_syntax.py [--sample N] [--jobs 2] [ROOT ...]
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
WORK = Path(os.environ.get("QM_RUST_SYNTAX_WORK", "/tmp/quillmark-rust-syntax"))
EDITIONS = ["2021", "2018", "2015", "2024"]


def build_driver() -> Path:
    WORK.mkdir(parents=True, exist_ok=True)
    exe = WORK / "rust_syntax_dump"
    sources = sorted(str(p) for p in (REPO / "src" / "rust_syntax").glob("*.cpp"))
    cmd = ["g++", "-std=c++23", "-O2", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
           f"-I{REPO / 'src'}", f"-I{REPO / 'tests' / 'support'}", *sources, str(REPO / "tests" / "realcode" / "rust_syntax_dump.cpp"),
           "-o", str(exe)]
    subprocess.run(cmd, check=True)
    return exe


def run_reader(exe: Path, files: list[str]) -> dict[str, tuple[bool, str]]:
    out = subprocess.run([str(exe)], input="\n".join(files) + "\n", capture_output=True, text=True,
                         errors="replace", check=True).stdout
    result = {}
    for line in out.splitlines():
        path, status, detail = line.split("\t", 2)
        result[path] = (status == "OK", detail)
    return result


# --- reading use trees from the compiler's pretty-printed output -------------

TOKEN = re.compile(r"""
    (?P<ws>\s+)
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*)
  | (?P<raw_string>(?:br|cr|r)(?P<hashes>\#*)")
  | (?P<string>(?:b|c)?")
  | (?P<byte_char>b')
  | (?P<quote>')
  | (?P<ident>(?:r\#)?[^\W\d]\w*)
  | (?P<number>\d[\w.]*)
  | (?P<path_sep>::)
  | (?P<punct>.)
""", re.VERBOSE | re.DOTALL)


def tokens(text: str):
    """Yields (kind, text) for the significant tokens of pretty-printed Rust."""
    pos = 0
    n = len(text)
    while pos < n:
        m = TOKEN.match(text, pos)
        kind = m.lastgroup if m.lastgroup != "hashes" else "raw_string"
        if m.group("raw_string") is not None:
            kind = "raw_string"
        end = m.end()
        if kind == "block_comment":
            depth = 1
            while depth and end < n:
                if text.startswith("/*", end):
                    depth += 1
                    end += 2
                elif text.startswith("*/", end):
                    depth -= 1
                    end += 2
                else:
                    end += 1
        elif kind == "raw_string":
            closing = '"' + m.group("hashes")
            end = text.find(closing, end)
            end = n if end < 0 else end + len(closing)
        elif kind in ("string",):
            while end < n and text[end] != '"':
                end += 2 if text[end] == "\\" else 1
            end += 1
        elif kind in ("quote", "byte_char"):
            # A character literal, or a lifetime / label.
            rest = text[end:end + 12]
            lit = re.match(r"(\\u\{[0-9a-fA-F_]*\}|\\x..|\\.|[^\\])'", rest, re.DOTALL)
            if lit and (kind == "byte_char" or not re.match(r"[^\W\d]\w+'", rest)):
                end += lit.end()
                kind = "char"
            elif kind == "quote":
                life = re.match(r"(r#)?\w+", rest)
                end += life.end() if life else 0
                kind = "lifetime"
        pos = end
        if kind in ("ws", "line_comment", "block_comment"):
            continue
        yield kind, text[m.start():end]


def use_leaves(pretty: str) -> list[list[str]]:
    """The leaves of the top-level use trees in the pretty-printed file."""
    toks = list(tokens(pretty))
    items = []
    depth = 0
    prev = None
    i = 0
    while i < len(toks):
        kind, text = toks[i]
        if depth == 0 and kind == "ident" and text == "use" and (
                prev is None or prev in (";", "}", "]", ")", "pub")):
            i, leaves = parse_use(toks, i + 1)
            items.append(leaves)
            prev = ";"
            continue
        if text in ("(", "[", "{"):
            depth += 1
        elif text in (")", "]", "}"):
            depth -= 1
        if depth == 0:
            prev = text
        i += 1
    return items


def parse_use(toks, i):
    out = []

    def tree(i, prefix):
        if toks[i][1] == "::":
            i += 1
        text = toks[i][1]
        if text == "*":
            out.append("::".join(prefix + ["*"]))
            return i + 1
        if text == "{":
            i += 1
            if toks[i][1] == "}":
                out.append("::".join(prefix + ["{}"]))
                return i + 1
            while True:
                i = tree(i, prefix)
                if toks[i][1] == ",":
                    i += 1
                    if toks[i][1] == "}":
                        return i + 1
                    continue
                assert toks[i][1] == "}", toks[i]
                return i + 1
        segments = [text]
        i += 1
        while toks[i][1] == "::":
            nxt = toks[i + 1][1]
            if nxt in ("*", "{"):
                return tree(i + 1, prefix + segments)
            segments.append(nxt)
            i += 2
        if toks[i][1] == "as":
            out.append("::".join(prefix + segments) + " as " + toks[i + 1][1])
            return i + 2
        out.append("::".join(prefix + segments))
        return i

    i = tree(i, [])
    assert toks[i][1] == ";", toks[i]
    return i + 1, out


# --- the compiler's view -----------------------------------------------------

def ask_rustc(path: str) -> dict:
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    first_error = ""
    for edition in EDITIONS:
        cmd = ["rustc", "--edition", edition, "-Zparse-crate-root-only", "-Zunpretty=normal",
               "--crate-type", "lib", path]
        try:
            proc = subprocess.run(cmd, capture_output=True, env=env, timeout=120, cwd=WORK)
        except subprocess.TimeoutExpired:
            return {"status": "timeout"}
        if proc.returncode == 0:
            pretty = proc.stdout.decode("utf-8", "replace")
            try:
                uses = "|".join(";".join(leaves) for leaves in use_leaves(pretty))
            except (AssertionError, IndexError) as e:
                return {"status": "ok", "edition": edition, "uses": None, "note": f"unreadable output: {e}"}
            return {"status": "ok", "edition": edition, "uses": uses}
        if not first_error:
            lines = [l for l in proc.stderr.decode("utf-8", "replace").splitlines() if l.startswith("error")]
            first_error = lines[0] if lines else f"exit {proc.returncode}"
    return {"status": "rejected", "error": first_error}


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("roots", nargs="*", default=["/usr/share/cargo/registry"])
    ap.add_argument("--sample", type=int, default=0, help="check a random sample of N files")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--report", default=str(WORK / "report.txt"))
    args = ap.parse_args()

    files = sorted(str(p) for root in args.roots for p in Path(root).rglob("*.rs") if p.is_file())
    if args.sample:
        files = sorted(random.Random(args.seed).sample(files, min(args.sample, len(files))))
    print(f"{len(files)} files", flush=True)

    exe = build_driver()
    ours = run_reader(exe, files)

    cache_path = WORK / "rustc-cache.json"
    cache = json.loads(cache_path.read_text()) if cache_path.exists() else {}

    def key(path):
        st = os.stat(path)
        return f"{path}|{st.st_size}|{st.st_mtime_ns}"

    todo = [f for f in files if key(f) not in cache]
    print(f"{len(todo)} files to ask the compiler about", flush=True)
    started = time.time()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for done, (path, result) in enumerate(zip(todo, pool.map(ask_rustc, todo)), 1):
            cache[key(path)] = result
            if done % 500 == 0 or done == len(todo):
                cache_path.write_text(json.dumps(cache))
                print(f"  {done}/{len(todo)} ({time.time() - started:.0f} s)", flush=True)

    counts = {"both accept, same uses": 0, "both accept, different uses": 0, "both reject": 0,
              "false rejection": 0, "false acceptance": 0, "compiler timeout": 0,
              "compiler output unreadable": 0}
    report = []
    for path in files:
        theirs = cache[key(path)]
        ok, detail = ours[path]
        if theirs["status"] == "timeout":
            counts["compiler timeout"] += 1
            report.append(f"TIMEOUT {path}")
        elif theirs["status"] == "ok":
            if not ok:
                counts["false rejection"] += 1
                report.append(f"FALSE REJECTION {path} (edition {theirs['edition']}): {detail}")
            elif theirs["uses"] is None:
                counts["compiler output unreadable"] += 1
                report.append(f"UNREADABLE {path}: {theirs.get('note')}")
            elif theirs["uses"] != detail:
                counts["both accept, different uses"] += 1
                report.append(f"USES DIFFER {path}\n  compiler: {theirs['uses']}\n  reader:   {detail}")
            else:
                counts["both accept, same uses"] += 1
        else:
            if ok:
                counts["false acceptance"] += 1
                report.append(f"FALSE ACCEPTANCE {path}: compiler: {theirs['error']}")
            else:
                counts["both reject"] += 1
                report.append(f"BOTH REJECT {path}\n  compiler: {theirs['error']}\n  reader:   {detail}")
    Path(args.report).write_text("\n".join(report) + "\n")
    print(f"files checked: {len(files)}")
    for name, count in counts.items():
        print(f"  {name}: {count}")
    print(f"details: {args.report}")
    return 0 if counts["false rejection"] == 0 and counts["both accept, different uses"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
