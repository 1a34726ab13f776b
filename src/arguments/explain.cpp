#include "arguments/explain.hpp"

#include <signal.h>

#include <cctype>
#include <cstdio>
#include <utility>
#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include <fmt/core.h>


namespace quillmark::arguments {

namespace {

std::string location_line(const services::SourceLocation& location) {
  return fmt::format("  --> {}:{}:{}  {}\n", location.path, location.line, location.column, location.text);
}

// Why a dependency shows no use: not found at all, not where macros may hide it, or
// not in the files that were searched.
std::string no_use_line(const services::ViolationEvidence& item) {
  if (!item.passed_over.empty() || item.search_stopped) {
    return fmt::format("  = no use of `{}` found in the files searched\n", item.crate_name);
  }
  if (item.macros_may_use) {
    return fmt::format(
        "  = no direct use of `{}` found, but the package invokes macros from other crates (derives, attributes, "
        "`name!` calls) whose code may use it\n",
        item.crate_name);
  }
  return fmt::format("  = no use of `{}` found: the dependency looks unused\n", item.crate_name);
}

}  // namespace

void write_to_stderr(std::string_view text) {
  std::fflush(stdout);
  // Nobody may be reading (a closed pipe): that must not end the process with SIGPIPE
  // and a status the result never had. The failed write is simply dropped.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

Result<ExplainMode> explain_mode(const char* value) {
  std::string text = value == nullptr ? "" : value;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::pair<std::string_view, ExplainMode> k_modes[] = {
      {"", ExplainMode::automatic},
      {"auto", ExplainMode::automatic},
      {"always", ExplainMode::always},
      {"never", ExplainMode::never},
  };
  for (const auto& [name, mode] : k_modes) {
    if (text == name) return mode;
  }
  return make_error(fmt::format(
      "warning: QUILLMARK_EXPLAIN has the unknown value `{}`; it is read as `auto` (the values are `auto`, "
      "`always` and `never`)",
      value));
}

bool should_explain(ExplainMode mode, bool stderr_is_terminal) {
  switch (mode) {
    case ExplainMode::always:
      return true;
    case ExplainMode::never:
      return false;
    case ExplainMode::automatic:
      return stderr_is_terminal;
  }
  return false;
}

std::string format_explanations(const services::Explanations& explanations) {
  std::string text;
  for (const std::string& warning : explanations.warnings) text += warning + '\n';
  std::vector<std::string_view> passed_over;
  bool stopped = false;
  for (const services::ViolationEvidence& item : explanations.evidence) {
    text += fmt::format("note: {} -> {}\n", item.violation.from_package, item.violation.to_package);
    if (item.manifest) text += location_line(*item.manifest);
    const std::size_t shown = std::min(item.uses.size(), k_uses_per_violation);
    for (std::size_t i = 0; i < shown; ++i) text += location_line(item.uses[i]);
    if (item.uses_total > shown) {
      const std::size_t more = item.uses_total - shown;
      text += fmt::format("  ... and {} more {}\n", more, more == 1 ? "use" : "uses");
    }
    if (item.uses_total == 0) text += no_use_line(item);
    for (const std::string& path : item.passed_over) {
      if (std::find(passed_over.begin(), passed_over.end(), path) == passed_over.end()) passed_over.push_back(path);
    }
    stopped = stopped || item.search_stopped;
  }
  for (const std::string_view path : passed_over) {
    text += fmt::format("note: `{}` holds more than {} MiB, so it was not searched for uses\n", path,
                        scanner::k_max_source_size >> 20);
  }
  if (stopped) {
    text += fmt::format("note: the search for uses stopped after {} MiB of sources; later files were not searched\n",
                        scanner::k_max_source_bytes >> 20);
  }
  return text;
}

void write_explanations(const services::ValidationRun& run, std::span<const persistence::RuleViolation> violations,
                        std::span<const std::string> notes) {
  // The result is already out: nothing here may change it or the exit status.
  try {
    services::Explanations explanations =
        services::explain(run, violations, services::ExplanationParts::all, k_uses_per_violation);
    explanations.warnings.insert(explanations.warnings.end(), notes.begin(), notes.end());
    write_to_stderr(format_explanations(explanations));
  } catch (const std::exception&) {
  }
}

}  // namespace quillmark::arguments
