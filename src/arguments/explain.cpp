#include "arguments/explain.hpp"

#include <cstdio>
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

ExplainMode explain_mode(const char* value) {
  const std::string_view text = value == nullptr ? "" : value;
  if (text == "always") return ExplainMode::always;
  if (text == "never") return ExplainMode::never;
  return ExplainMode::automatic;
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
    std::fflush(stdout);
    fmt::print(stderr, "{}", format_explanations(explanations));
  } catch (const std::exception&) {
  }
}

}  // namespace quillmark::arguments
