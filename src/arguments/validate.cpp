#include "arguments/validate.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "arguments/explain.hpp"
#include "path/path.hpp"
#include "services/workspace/baseline.hpp"
#include "tracking/tracking.hpp"

namespace quillmark::arguments {

int run_validate() {
  tracking::send_event(tracking::k_validation_event);
  const std::filesystem::path dir = path::resolve_workspace_dir();
  const auto update = services::baseline_update(std::getenv("QUILLMARK_BASELINE"));
  const auto run = update ? services::validate_rules_with_baseline(dir, *update)
                          : Result<services::BaselineValidation>(std::unexpected(update.error()));
  if (!run) {
    fmt::print(stderr, "Failed to run validation {}\n", run.error().message);
    // Not 0: a CI script must not read a check that never ran as a pass.
    return 2;
  }
  // Accepted violations stay stored but leave the report and the status.
  const std::vector<persistence::RuleViolation>& violations = run->judgement.reported;
  const bool explain = should_explain(explain_mode(std::getenv("QUILLMARK_EXPLAIN")), ::isatty(STDERR_FILENO) == 1);
  if (violations.empty()) {
    fmt::print("\u2705 No rule violations found.\n");
  } else {
    std::string text = "\u26A0\uFE0F Rule violations found.\n";
    for (const persistence::RuleViolation& violation : violations) {
      text += fmt::format("Violation: {} (layer: {}) -> {} (layer: {}) is not allowed.\n", violation.from_package,
                          violation.from_layer, violation.to_package, violation.to_layer);
    }
    fmt::print("{}", text);
  }
  // A stale entry is the failure's reason, so it is written whatever the explanations say.
  if (!run->judgement.stale.empty()) {
    std::string errors;
    for (const persistence::AcceptedViolation& entry : run->judgement.stale) {
      errors += services::stale_entry_error(entry) + '\n';
    }
    std::fflush(stdout);
    fmt::print(stderr, "{}", errors);
  }
  if (explain) {
    const std::vector<std::string> notes =
        run->baseline ? services::baseline_notes(*run->baseline, run->judgement) : std::vector<std::string>();
    write_explanations(dir, violations, notes);
  }
  return violations.empty() && run->judgement.stale.empty() ? 0 : 1;
}

}  // namespace quillmark::arguments
