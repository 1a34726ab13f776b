// Package analysis timings on real crates, each against a baseline measured in the
// same run: the line count against `wc -l` over the same `.rs` files, and the module
// graph with both drawing documents. Usage: package_bench PACKAGE_DIR...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "scanner/package/extraction.hpp"
#include "scanner/package/lines_of_code.hpp"
#include "services/package_graph/package_graph.hpp"

using namespace quillmark;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int k_rounds = 7;

template <class F>
double median_ms(F&& run) {
  std::vector<double> times;
  for (int i = 0; i < k_rounds; ++i) {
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
  if (argc < 2) {
    fmt::print(stderr, "usage: {} PACKAGE_DIR...\n", argv[0]);
    return 2;
  }
  fmt::print("{:<40} {:>9} {:>10} {:>10} {:>6} {:>8} {:>8} {:>10}\n", "package", "lines", "count ms", "wc -l ms",
             "ratio", "modules", "edges", "graph ms");
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path dir = argv[i];
    std::uint64_t lines = 0;
    const double count_ms = median_ms([&] { lines = scanner::count_lines_of_code(dir).value_or(0); });
    // The same files through wc -l, listed beforehand so that only wc's reading is
    // timed (plus starting xargs and wc, a millisecond or two).
    const std::filesystem::path list = std::filesystem::temp_directory_path() / "package_bench.files";
    const std::string make_list = "find " + shell_quote(dir.string()) + " -name '*.rs' -print0 > " + shell_quote(list.string());
    if (std::system(make_list.c_str()) != 0) std::abort();
    const std::string wc = "xargs -0 -a " + shell_quote(list.string()) + " wc -l >/dev/null";
    const double wc_ms = median_ms([&] {
      if (std::system(wc.c_str()) != 0) std::abort();
    });
    services::PackageGraph graph;
    const double graph_ms = median_ms([&] { graph = services::build_package_graph(dir); });
    fmt::print("{:<40} {:>9} {:>10.2f} {:>10.2f} {:>6.2f} {:>8} {:>8} {:>10.2f}\n", dir.filename().string(), lines,
               count_ms, wc_ms, count_ms / wc_ms, graph.grouped.nodes.size(), graph.grouped.links.size(), graph_ms);
  }
  fmt::print("goal: line count at most 1.5 x wc -l\n");
  return 0;
}
