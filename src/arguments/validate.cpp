#include "arguments/validate.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <fmt/core.h>

#include "arguments/check_outcome.hpp"
#include "arguments/explain.hpp"
#include "arguments/github.hpp"
#include "arguments/reports.hpp"
#include "path/path.hpp"
#include "services/workspace/baseline.hpp"
#include "tracking/tracking.hpp"
#include "util/file.hpp"
#include "util/terminal_safe.hpp"

namespace quillmark::arguments {

namespace {

std::optional<std::string> environment_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

struct ReportTargets {
  std::optional<std::string> sarif;
  std::optional<std::string> junit;
  std::optional<std::string> code_quality;
  std::optional<std::string> step_summary;  // only in GitHub mode
  bool any() const { return sarif || junit || code_quality || step_summary; }
};

// The runner gives each step a summary file that every tool appends to.
Result<void> append_to_file(const std::string& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return make_error(util::os_error_text(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_error = errno;
  if (std::fclose(file) != 0 || !written) return make_error(util::os_error_text(written ? errno : write_error));
  return {};
}

// Writes every report that is asked for, whatever the others do. False when one failed.
bool write_reports(const CheckOutcome& outcome, const ReportTargets& targets) {
  bool all_written = true;
  const auto report = [&](const std::optional<std::string>& path, auto make, bool append) {
    if (!path) return;
    const std::string text = make();
    const Result<void> written = append ? append_to_file(*path, text) : util::write_file_atomic(*path, text);
    if (!written) {
      util::print_shown(stderr, "Failed to write report {}: {}\n", *path, written.error().message);
      all_written = false;
    }
  };
  report(
      targets.sarif, [&] { return sarif_report(outcome, QUILLMARK_VERSION); }, false);
  report(
      targets.junit, [&] { return junit_report(outcome); }, false);
  report(
      targets.code_quality, [&] { return code_quality_report(outcome); }, false);
  report(
      targets.step_summary, [&] { return step_summary(outcome); }, true);
  return all_written;
}

}  // namespace

int run_validate(const std::optional<std::string>& directory) {
  tracking::send_event(tracking::k_validation_event);
  const std::filesystem::path dir = path::resolve_workspace_dir(directory);
  const auto update = services::baseline_update(std::getenv("QUILLMARK_BASELINE"));
  const auto run = update ? services::validate_rules_with_baseline(dir, *update)
                          : Result<services::BaselineValidation>(std::unexpected(update.error()));
  if (!run) {
    util::print_shown(stderr, "Failed to run validation {}\n", run.error().message);
    // Not 0: a CI script must not read a check that never ran as a pass.
    return 2;
  }
  // Accepted violations stay stored but leave the report and the status.
  const std::vector<persistence::RuleViolation>& violations = run->judgement.reported;
  const auto setting = explain_mode(std::getenv("QUILLMARK_EXPLAIN"));
  const ExplainMode mode = effective_mode(setting.value_or(ExplainMode::automatic), std::getenv("GITHUB_ACTIONS"));
  const bool explain = should_explain(mode, ::isatty(STDERR_FILENO) == 1);
  if (violations.empty()) {
    fmt::print("\u2705 No rule violations found.\n");
  } else {
    std::string text = "\u26A0\uFE0F Rule violations found.\n";
    for (const persistence::RuleViolation& violation : violations) {
      text +=
          util::format_shown("Violation: {} (layer: {}) -> {} (layer: {}) is not allowed.\n", violation.from_package,
                             violation.from_layer, violation.to_package, violation.to_layer);
    }
    fmt::print("{}", text);
  }
  // A stale entry is the failure's reason, so it is written whatever the explanations say.
  if (!run->judgement.stale.empty()) {
    std::string errors;
    for (const persistence::AcceptedViolation& entry : run->judgement.stale) {
      errors += util::format_shown("{}\n", services::stale_entry_error(entry));
    }
    std::fflush(stdout);
    fmt::print(stderr, "{}", errors);
  }
  const int status = violations.empty() && run->judgement.stale.empty() ? 0 : 1;
  // Said once, whether or not the run explains: a misspelt setting must not pass unseen.
  if (!setting) write_to_stderr(setting.error().message + '\n');

  ReportTargets targets{environment_path("QUILLMARK_SARIF"), environment_path("QUILLMARK_JUNIT"),
                        environment_path("QUILLMARK_CODEQUALITY"), std::nullopt};
  if (mode == ExplainMode::github) targets.step_summary = environment_path("GITHUB_STEP_SUMMARY");
  if (!explain && !targets.any()) return status;

  // The result is out; what follows explains it and may only turn the status into 2
  // when a report asked for cannot be written.
  std::fflush(stdout);
  std::vector<std::string> notes =
      run->baseline ? services::baseline_notes(*run->baseline, run->judgement) : std::vector<std::string>();
  const CheckOutcome outcome = gather_outcome(run->validation, run->judgement, std::move(notes));
  if (explain) write_explanations(outcome);
  if (mode == ExplainMode::github) write_to_stderr(github_commands(outcome));
  if (!write_reports(outcome, targets)) return 2;
  return status;
}

}  // namespace quillmark::arguments
