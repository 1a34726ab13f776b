// Package analysis timings on real crates, each against a baseline measured in the
// same run: the line count against `wc -l` over the same `.rs` files, and the module
// graph with both drawing documents.
//
//   package_bench [--rounds N] [--json FILE] PACKAGE_DIR...
//
// Each figure is the median of N runs (default 7). --json FILE also writes the
// figures there, for bench/run.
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
#include "scanner/package/extraction.hpp"
#include "scanner/package/lines_of_code.hpp"
#include "services/package_graph/package_graph.hpp"
#include "util/json_writer.hpp"

using namespace quillmark;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int k_default_rounds = 7;

template <class F>
double median_ms(int rounds, F&& run) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = k_default_rounds;
  std::string json_path;
  std::vector<std::filesystem::path> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--json" && i + 1 < argc)
      json_path = argv[++i];
    else
      dirs.emplace_back(arg);
  }
  if (dirs.empty()) {
    fmt::print(stderr, "usage: {} [--rounds N] [--json FILE] PACKAGE_DIR...\n", argv[0]);
    return 2;
  }
  util::JsonWriter json;
  json.start_object();
  json.key("rounds");
  json.integer(rounds);
  json.key("packages");
  json.start_array();
  fmt::print("{:<40} {:>9} {:>10} {:>10} {:>6} {:>8} {:>8} {:>10}\n", "package", "lines", "count ms", "wc -l ms",
             "ratio", "modules", "edges", "graph ms");
  for (const std::filesystem::path& dir : dirs) {
    std::uint64_t lines = 0;
    const double count_ms = median_ms(rounds, [&] { lines = scanner::count_lines_of_code(dir).value_or(0); });
    // The same files through wc -l, listed beforehand so that only wc's reading is
    // timed (plus starting xargs and wc, a millisecond or two).
    const std::filesystem::path list = std::filesystem::temp_directory_path() / "package_bench.files";
    const std::string make_list =
        "find " + shell_quote(dir.string()) + " -name '*.rs' -print0 > " + shell_quote(list.string());
    if (std::system(make_list.c_str()) != 0) std::abort();
    const std::string wc = "xargs -0 -a " + shell_quote(list.string()) + " wc -l >/dev/null";
    const double wc_ms = median_ms(rounds, [&] {
      if (std::system(wc.c_str()) != 0) std::abort();
    });
    services::PackageGraph graph;
    const double graph_ms = median_ms(rounds, [&] { graph = services::build_package_graph(dir); });
    fmt::print("{:<40} {:>9} {:>10.2f} {:>10.2f} {:>6.2f} {:>8} {:>8} {:>10.2f}\n", dir.filename().string(), lines,
               count_ms, wc_ms, count_ms / wc_ms, graph.grouped.nodes.size(), graph.grouped.links.size(), graph_ms);
    json.start_object();
    json.key("package");
    json.string(dir.filename().string());
    json.key("path");
    json.string(dir.string());
    json.key("lines");
    json.unsigned_integer(lines);
    test_support::json_number(json, "count_ms", count_ms);
    test_support::json_number(json, "wc_ms", wc_ms);
    test_support::json_number(json, "count_over_wc", count_ms / wc_ms);
    json.key("modules");
    json.unsigned_integer(graph.grouped.nodes.size());
    json.key("edges");
    json.unsigned_integer(graph.grouped.links.size());
    test_support::json_number(json, "graph_ms", graph_ms);
    json.end_object();
  }
  fmt::print("goal: line count at most 1.5 x wc -l\n");
  json.end_array();
  json.end_object();
  if (!json_path.empty()) {
    std::ofstream out(json_path, std::ios::binary | std::ios::trunc);
    out << json.take() << '\n';
    if (!out.flush()) {
      fmt::print(stderr, "cannot write {}\n", json_path);
      return 1;
    }
  }
  return 0;
}
