#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/config.hpp"
#include "services/workspace/rule_validation.hpp"

// Accepted violations: which of a validation's violations the team has accepted for
// now, which accepted ones no longer occur, and the two ways a run rewrites the list.
// An entry matches every violation from its `from` package to its `to` package,
// whatever their layers.
namespace quillmark::services {

// A violation that an entry of the baseline accepts, with the entry's reason.
struct AcceptedRuleViolation {
  persistence::RuleViolation violation;
  std::string reason;
  bool operator==(const AcceptedRuleViolation&) const = default;
};

// A validation's violations as the baseline judges them.
struct BaselineJudgement {
  std::vector<persistence::RuleViolation> reported;   // not accepted, in the validation's order
  std::vector<AcceptedRuleViolation> accepted;        // accepted, in the validation's order
  std::vector<persistence::AcceptedViolation> stale;  // entries that match no violation, in file order
  bool operator==(const BaselineJudgement&) const = default;
};

BaselineJudgement judge_violations(const persistence::Baseline& baseline,
                                   std::span<const persistence::RuleViolation> violations);

// The entries that match no violation, in file order.
std::vector<persistence::AcceptedViolation> find_stale_entries(const persistence::Baseline& baseline,
                                                               std::span<const persistence::RuleViolation> violations);

// How a run rewrites the baseline before it judges: `record` makes it hold exactly
// the current violations (an entry that stays keeps its reason, a new one has none);
// `prune` removes the stale entries and keeps the rest as they are.
enum class BaselineUpdate { none, record, prune };

// QUILLMARK_BASELINE: unset or empty is `none`, "record" and "prune" name theirs;
// anything else is refused (a misspelt setting must not pass as a plain check).
Result<BaselineUpdate> baseline_update(const char* value);

persistence::Baseline update_baseline(const persistence::Baseline& baseline,
                                      std::span<const persistence::RuleViolation> violations, BaselineUpdate update);

// The explanation lines a baseline adds: how many violations it keeps out of the report
// (none when it keeps none out), then a warning for each entry without a reason.
std::vector<std::string> baseline_notes(const persistence::Baseline& baseline, const BaselineJudgement& judgement);

// The line that fails a run for a stale entry (no final newline).
std::string stale_entry_error(const persistence::AcceptedViolation& entry);

// A validation run with the baseline beside the definition.
struct BaselineValidation {
  ValidationRun validation;                            // what the run read and found, for its explanations
  std::vector<persistence::RuleViolation> violations;  // every violation, as stored in the definition
  std::optional<persistence::Baseline> baseline;       // as judged, after the update; none without a file
  BaselineJudgement judgement;                         // without a baseline every violation is reported
};

// Validates as `validate_rules` does (all violations stored), then applies `update` to
// the baseline (saving it when that changes it; `record` creates a missing file) and
// judges the violations. A baseline that cannot be read fails the run before anything
// is written, unless the definition cannot be read either: then that error is the
// run's. All of it holds the definition lock. Stops as `validate_rules`.
Result<BaselineValidation> validate_rules_with_baseline(const std::filesystem::path& workspace_dir,
                                                        BaselineUpdate update);

}  // namespace quillmark::services
