// Throughput of the Rust syntax reader against merely reading the same files.
//
//   rust_syntax_bench [--rounds N] [--generated-mb N] [--json FILE] [ROOT ...]
//                     (default root: /usr/share/cargo/registry)
//
// Collects every .rs file below the roots, reads them all once to warm the
// page cache, then alternates, N times: read every file from disk (open, fstat,
// read into a string, close) and parse_file over the same texts held in memory.
// Prints the medians in MB/s and the ratio parse time / read time. Then it
// generates a 50 MB source file of mixed items (--generated-mb) and reports the
// parse speed on that one text. --json FILE also writes the figures there, for
// bench/run.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "json_number.hpp"
#include "rust_syntax/rust_syntax.hpp"
#include "util/json_writer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The leanest whole-file read: one buffer of the file's size, no zero fill.
bool read_whole(const std::string& path, std::string& out) {
  // Returns false only when open fails or read reports an error. When open fails, `out` is left as
  // it was.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // If fstat fails, the size is 0, so `out` becomes empty, the read loop never runs and the result
  // is true.
  const std::size_t size = ::fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
  bool ok = true;
  // resize_and_overwrite hands over a buffer of `size` chars without zero filling it and keeps
  // only the count the lambda returns. A file that shrank since fstat keeps just the bytes read;
  // bytes past `size` from a file that grew are never read.
  out.resize_and_overwrite(size, [&](char* data, std::size_t capacity) {
    std::size_t got = 0;
    while (got < capacity) {
      const ssize_t n = ::read(fd, data + got, capacity - got);
      // A return of 0 is end of file and counts as success, even if the text is short. A negative
      // return is a failure, but the bytes read before it are still kept.
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    return got;
  });
  ::close(fd);
  return ok;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes the vector by value, so sorting does not reorder the caller's samples. With an even count
// it picks the upper of the two middle values: for 4 samples it returns index 2. The vector must
// not be empty; main keeps rounds at 1 or more.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// `accepted` counts the texts that parse_file returned a value for. `items` adds up the sizes of
// those results only, so rejected files add to neither.
struct ParseTally {
  std::size_t accepted = 0;
  std::size_t items = 0;
};

ParseTally parse_all(const std::vector<std::string>& texts) {
  ParseTally tally;
  for (const std::string& text : texts) {
    const auto items = quillmark::rust_syntax::parse_file(text);
    if (items) {
      ++tally.accepted;
      tally.items += items->size();
    }
  }
  return tally;
}

// About `target` bytes of varied, valid Rust: every lexical form and item kind
// the reader meets in real code, in a repeating pattern with changing names.
std::string generate_source(std::size_t target) {
  // Appends one whole block per index until the size reaches `target`, so the result overshoots by
  // less than one block. The index goes into every name, so each block declares new items.
  std::string s = "#![allow(dead_code)]\n//! Generated.\n";
  for (std::size_t i = 0; s.size() < target; ++i) {
    const std::string n = std::to_string(i);
    s += "use crate::module_" + n + "::{self, Thing as Other" + n + ", nested::{a, b::*}};\n";
    s += "/// A documented function with a body.\n#[inline]\npub(crate) fn function_" + n +
         "<'a, T: Fn(&'a str) -> Option<u8>, const N: usize>(x: &'a [u8; N]) -> impl Iterator<Item = u8> + 'a "
         "where T: Clone {\n    // A comment with symbols: { ( [\n    let s = \"string with \\\"escapes\\\" \\n "
         "and \\u{1F600}\";\n    let r = r#\"raw \"string\" here\"#;\n    let c = ['a', '\\'', '\\n', b'x'];\n"
         "    let n = 0x_FF_u32 + 1_000 + 1e10 as u32 + 0b1010 + 0o17;\n    /* block /* nested */ comment */\n"
         "    match x.len() { 0 => None, 1..=9 => Some(x[0]), _ => x.iter().copied().max() }\n"
         "    'outer: for i in 0..N { if i > 3 { break 'outer; } }\n    x.iter().copied()\n}\n";
    s += "#[derive(Debug, Clone)]\npub struct Struct" + n + "<T> where T: Copy { field: T, other: Vec<Option<T>> }\n";
    s += "impl<T: Copy> Struct" + n +
         "<T> {\n    pub const fn new(field: T) -> Self { Self { field, other: "
         "Vec::new() } }\n    fn get(&self) -> &T { &self.field }\n}\n";
    s += "mod module_" + n +
         " {\n    use super::*;\n    pub enum Kind { A, B(u8), C { x: i64 } }\n"
         "    pub static NAME: &str = \"module\";\n}\n";
    s += "macro_rules! mac_" + n + " { ($x:expr) => { $x + 1 }; }\nmac_" + n + "!{ 3 }\n";
    s += "const _: () = { assert!(1 + 1 == 2); };\ntype Alias" + n + " = Struct" + n + "<u8>;\n";
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int generated_mb = 50;
  std::string json_path;
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--generated-mb" && i + 1 < argc)
      generated_mb = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--json" && i + 1 < argc)
      json_path = argv[++i];
    else
      roots.emplace_back(arg);
  }
  if (roots.empty()) roots.emplace_back("/usr/share/cargo/registry");

  std::vector<std::string> paths;
  for (const std::string& root : roots) {
    // With an error_code, a missing or unreadable root ends the walk of that root without
    // throwing. Paths collected before the error are kept.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".rs") paths.push_back(it->path().string());
    }
  }
  // Sorting gives a fixed file order whatever order the directory walk yields.
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    std::fprintf(stderr, "no .rs files found\n");
    return 1;
  }

  // These texts stay in memory and are what every parse round reads, so parse time never includes
  // disk access. The result of read_whole is ignored: a file that failed to open stays an empty
  // text.
  std::vector<std::string> texts(paths.size());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    read_whole(paths[i], texts[i]);  // warms the page cache
    bytes += texts[i].size();
  }
  // Decimal megabytes: 50,000,000 bytes print as 50.0 MB.
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%zu files, %.1f MB, %d rounds\n", paths.size(), mb, rounds);

  std::vector<double> read_times;
  std::vector<double> parse_times;
  ParseTally tally;
  std::string buffer;
  // Each round times one read pass, then one parse pass, so slow drift during the run affects both
  // series alike.
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    std::size_t read_bytes = 0;
    for (const std::string& path : paths) {
      read_whole(path, buffer);
      read_bytes += buffer.size();
    }
    read_times.push_back(seconds_since(start));
    // A size mismatch only warns. The MB/s figures still use `bytes` from the warm-up read.
    if (read_bytes != bytes) std::fprintf(stderr, "files changed during the run\n");

    start = Clock::now();
    // The tally is overwritten each round, so the one printed comes from the last round.
    tally = parse_all(texts);
    parse_times.push_back(seconds_since(start));
  }
  const double read_s = median(read_times);
  const double parse_s = median(parse_times);
  std::printf("read:  %8.3f s  %8.1f MB/s\n", read_s, mb / read_s);
  std::printf("parse: %8.3f s  %8.1f MB/s  (%zu of %zu files accepted, %zu top-level items)\n", parse_s, mb / parse_s,
              tally.accepted, texts.size(), tally.items);
  std::printf("parse time / read time: %.2f\n", parse_s / read_s);

  // With the default of 50, the target is 50,000,000 bytes. This text is parsed once, not as a
  // median of rounds.
  const std::string big = generate_source(static_cast<std::size_t>(generated_mb) * 1'000'000);
  const auto start = Clock::now();
  const auto items = quillmark::rust_syntax::parse_file(big);
  const double big_s = seconds_since(start);
  std::printf("generated file: %.1f MB parsed in %.3f s, %.1f MB/s, %s\n", static_cast<double>(big.size()) / 1e6, big_s,
              static_cast<double>(big.size()) / 1e6 / big_s,
              items ? (std::to_string(items->size()) + " items").c_str() : items.error().message.c_str());

  // The JSON file repeats the printed figures and is written only when `--json` was given.
  if (!json_path.empty()) {
    quillmark::util::JsonWriter json;
    json.start_object();
    json.key("files");
    json.unsigned_integer(texts.size());
    json.key("bytes");
    json.unsigned_integer(bytes);
    json.key("rounds");
    json.integer(rounds);
    quillmark::test_support::json_number(json, "read_s", read_s);
    quillmark::test_support::json_number(json, "parse_s", parse_s);
    quillmark::test_support::json_number(json, "read_mb_per_s", mb / read_s);
    quillmark::test_support::json_number(json, "parse_mb_per_s", mb / parse_s);
    quillmark::test_support::json_number(json, "parse_over_read", parse_s / read_s);
    json.key("accepted");
    json.unsigned_integer(tally.accepted);
    json.key("items");
    json.unsigned_integer(tally.items);
    json.key("generated");
    json.start_object();
    json.key("bytes");
    json.unsigned_integer(big.size());
    quillmark::test_support::json_number(json, "parse_s", big_s);
    quillmark::test_support::json_number(json, "parse_mb_per_s", static_cast<double>(big.size()) / 1e6 / big_s);
    json.key("accepted");
    json.boolean(items.has_value());
    json.end_object();
    json.end_object();
    std::ofstream out(json_path, std::ios::binary | std::ios::trunc);
    out << json.take() << '\n';
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", json_path.c_str());
      return 1;
    }
  }
  // The exit status depends only on whether the generated file was accepted. Rejected files from
  // the roots show up only in the `accepted` count.
  return items ? 0 : 1;
}
