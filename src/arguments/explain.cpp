#include "arguments/explain.hpp"

#include <cstdio>
#include <exception>
#include <unordered_set>

#include <fmt/core.h>

#include "persistence/persistence.hpp"
#include "scanner/workspace/graph_creation.hpp"
#include "services/workspace/warnings.hpp"
#include "util/terminal_safe.hpp"

namespace quillmark::arguments {

namespace {

std::string location_line(const services::SourceLocation& location) {
  return util::format_shown("  --> {}:{}:{}  {}\n", location.path, location.line, location.column, location.text);
}

}  // namespace

ExplainMode explain_mode(const char* value) {
  const std::string_view text = value == nullptr ? "" : value;
  if (text == "always") return ExplainMode::always;
  if (text == "never") return ExplainMode::never;
  if (text == "github") return ExplainMode::github;
  return ExplainMode::automatic;
}

ExplainMode effective_mode(ExplainMode mode, const char* github_actions) {
  if (mode == ExplainMode::automatic && github_actions != nullptr && std::string_view(github_actions) == "true") {
    return ExplainMode::github;
  }
  return mode;
}

bool should_explain(ExplainMode mode, bool stderr_is_terminal) {
  switch (mode) {
    case ExplainMode::always:
    case ExplainMode::github:
      return true;
    case ExplainMode::never:
      return false;
    case ExplainMode::automatic:
      return stderr_is_terminal;
  }
  return false;
}

std::string format_explanations(std::span<const std::string> warnings,
                                std::span<const services::ViolationEvidence> evidence) {
  std::string text;
  for (const std::string& warning : warnings) text += util::format_shown("{}\n", warning);
  for (const services::ViolationEvidence& item : evidence) {
    text += util::format_shown("note: {} -> {}\n", item.violation.from_package, item.violation.to_package);
    if (item.manifest) text += location_line(*item.manifest);
    const std::size_t shown = std::min(item.uses.size(), k_uses_per_violation);
    for (std::size_t i = 0; i < shown; ++i) text += location_line(item.uses[i]);
    if (item.uses_total > shown) {
      const std::size_t more = item.uses_total - shown;
      text += fmt::format("  ... and {} more {}\n", more, more == 1 ? "use" : "uses");
    }
    if (item.uses_total == 0) {
      text += util::format_shown("  = no use of `{}` found: the dependency looks unused\n", item.crate_name);
    }
  }
  return text;
}

void write_explanations(const CheckOutcome& outcome) {
  std::vector<services::ViolationEvidence> evidence;
  evidence.reserve(outcome.reported.size());
  for (const Finding& finding : outcome.reported) evidence.push_back(finding.evidence);
  std::vector<std::string> lines = outcome.warnings;
  lines.insert(lines.end(), outcome.baseline_notes.begin(), outcome.baseline_notes.end());
  std::fflush(stdout);
  fmt::print(stderr, "{}", format_explanations(lines, evidence));
}

}  // namespace quillmark::arguments
