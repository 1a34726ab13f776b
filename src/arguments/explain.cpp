/*
 * Produces the explanations that validate writes to standard error, and decides whether to write
 * them. explain_mode reads QUILLMARK_EXPLAIN, effective_mode turns auto into github inside GitHub
 * Actions, and should_explain combines the mode with whether standard error is a terminal.
 * format_explanations builds the text from warning lines and violation evidence.
 * write_explanations gathers both from a CheckOutcome and hands the text to write_to_stderr, which
 * ignores SIGPIPE while it writes.
 */
#include "arguments/explain.hpp"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <unordered_set>
#include <utility>

#include <fmt/core.h>

#include "persistence/persistence.hpp"
#include "scanner/workspace/graph_creation.hpp"
#include "services/workspace/warnings.hpp"
#include "util/terminal_safe.hpp"

namespace quillmark::arguments {

namespace {

// Renders one location as "  --> path:line:column  text"; workspace-derived values go through
// util::format_shown.
std::string location_line(const services::SourceLocation& location) {
  return util::format_shown("  --> {}:{}:{}  {}\n", location.path, location.line, location.column, location.text);
}

// Why a dependency shows no use: not found at all, not where macros may hide it, or
// not in the files that were searched.
std::string no_use_line(const services::ViolationEvidence& item) {
  // An incomplete search is reported first, since it may have missed the use. Macros come next.
  // Only a complete search of a package without foreign macros calls the dependency unused.
  if (!item.passed_over.empty() || item.search_stopped) {
    return util::format_shown("  = no use of `{}` found in the files searched\n", item.crate_name);
  }
  if (item.macros_may_use) {
    return util::format_shown(
        "  = no direct use of `{}` found, but the package invokes macros from other crates (derives, attributes, "
        "`name!` calls) whose code may use it\n",
        item.crate_name);
  }
  return util::format_shown("  = no use of `{}` found: the dependency looks unused\n", item.crate_name);
}

// The notes after the blocks: each file passed over once, and the run's reading bound.
std::string search_notes(std::span<const services::ViolationEvidence> evidence) {
  // A linear search keeps each path once, in order of first appearance across all evidence; the
  // views point into `evidence`.
  std::vector<std::string_view> passed_over;
  bool stopped = false;
  for (const services::ViolationEvidence& item : evidence) {
    for (const std::string& path : item.passed_over) {
      if (std::find(passed_over.begin(), passed_over.end(), path) == passed_over.end()) passed_over.push_back(path);
    }
    stopped = stopped || item.search_stopped;
  }
  std::string text;
  for (const std::string_view path : passed_over) {
    // Shifting right by 20 turns bytes into whole MiB, rounding down.
    text += util::format_shown("note: `{}` holds more than {} MiB, so it was not searched for uses\n", path,
                               scanner::k_max_source_size >> 20);
  }
  if (stopped) {
    text += fmt::format("note: the search for uses stopped after {} MiB of sources; later files were not searched\n",
                        scanner::k_max_source_bytes >> 20);
  }
  return text;
}

}  // namespace

void write_to_stderr(std::string_view text) {
  // Flushing first makes output still buffered on standard output appear before the explanations
  // when both reach the same terminal.
  std::fflush(stdout);
  // Nobody may be reading (a closed pipe): that must not end the process with SIGPIPE
  // and a status the result never had. The failed write is simply dropped.
  struct sigaction ignore {};
  struct sigaction previous {};
  // The previous SIGPIPE disposition is saved and put back after the write, so the change lasts
  // only for this call.
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

Result<ExplainMode> explain_mode(const char* value) {
  // An unset variable reads like the empty text and so becomes automatic.
  std::string text = value == nullptr ? "" : value;
  // Lowercased byte by byte through unsigned char, so "ALWAYS" matches "always".
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::pair<std::string_view, ExplainMode> k_modes[] = {
      {"", ExplainMode::automatic},  {"auto", ExplainMode::automatic}, {"always", ExplainMode::always},
      {"never", ExplainMode::never}, {"github", ExplainMode::github},
  };
  for (const auto& [name, mode] : k_modes) {
    if (text == name) return mode;
  }
  // `value` cannot be null here, because null became the empty text, which matched above. The
  // message quotes the value as given, before lowercasing.
  return make_error(util::format_shown(
      "warning: QUILLMARK_EXPLAIN has the unknown value `{}`; it is read as `auto` (the values are `auto`, "
      "`always`, `never` and `github`)",
      std::string_view(value)));
}

ExplainMode effective_mode(ExplainMode mode, const char* github_actions) {
  // Only the exact text "true" counts; "TRUE" or "1" leave the mode as it is.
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
  // Reached only for a value outside the four enumerators.
  return false;
}

std::string format_explanations(std::span<const std::string> warnings,
                                std::span<const services::ViolationEvidence> evidence) {
  std::string text;
  for (const std::string& warning : warnings) text += util::format_shown("{}\n", warning);
  for (const services::ViolationEvidence& item : evidence) {
    text += util::format_shown("note: {} -> {}\n", item.violation.from_package, item.violation.to_package);
    if (item.manifest) text += location_line(*item.manifest);
    // At most five uses are printed, and the rest are counted from uses_total, which may exceed
    // the stored uses. For example, 7 uses in total print 5 lines and "  ... and 2 more uses".
    const std::size_t shown = std::min(item.uses.size(), k_uses_per_violation);
    for (std::size_t i = 0; i < shown; ++i) text += location_line(item.uses[i]);
    if (item.uses_total > shown) {
      const std::size_t more = item.uses_total - shown;
      text += fmt::format("  ... and {} more {}\n", more, more == 1 ? "use" : "uses");
    }
    // The reason for no use is given only when the total is zero, not merely when none were
    // stored.
    if (item.uses_total == 0) text += no_use_line(item);
  }
  return text + search_notes(evidence);
}

void write_explanations(const CheckOutcome& outcome) {
  std::vector<services::ViolationEvidence> evidence;
  evidence.reserve(outcome.reported.size());
  // Copied into one vector because format_explanations takes a contiguous span of evidence.
  for (const Finding& finding : outcome.reported) evidence.push_back(finding.evidence);
  // Unlike warning_lines, this passes every baseline note through, the count note included.
  std::vector<std::string> lines = outcome.warnings;
  lines.insert(lines.end(), outcome.baseline_notes.begin(), outcome.baseline_notes.end());
  write_to_stderr(format_explanations(lines, evidence));
}

}  // namespace quillmark::arguments
