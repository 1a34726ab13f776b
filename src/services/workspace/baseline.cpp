/*
 * Compares a run's rule violations with a baseline of accepted (from package, to package) pairs,
 * matching on the pair alone. judge_violations splits violations into reported and accepted and
 * lists stale entries; update_baseline rewrites the baseline in the record or prune mode that
 * baseline_update reads from QUILLMARK_BASELINE. validate_rules_with_baseline chains these under a
 * DefinitionLock: load the baseline, validate, save a sorted update if it changed, then judge.
 * baseline_notes and stale_entry_error only format messages.
 */
#include "services/workspace/baseline.hpp"

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/core.h>

#include "persistence/persistence.hpp"
#include "services/workspace/rule_validation.hpp"
#include "util/name_pair.hpp"

namespace quillmark::services {

namespace {

using PackagePair = util::NamePair;
using PackagePairHash = util::NamePairHash;

using PairSet = std::unordered_set<PackagePair, PackagePairHash>;

// Repeated violations of one pair collapse to a single pair, so lookups depend only on the pair.
PairSet violation_pairs(std::span<const persistence::RuleViolation> violations) {
  PairSet pairs;
  pairs.reserve(violations.size());
  for (const persistence::RuleViolation& violation : violations) {
    pairs.insert({violation.from_package, violation.to_package});
  }
  return pairs;
}

}  // namespace

BaselineJudgement judge_violations(const persistence::Baseline& baseline,
                                   std::span<const persistence::RuleViolation> violations) {
  // Pointers into baseline.accepted stay valid for this call; with two entries for one pair
  // emplace keeps the first, whose reason is used.
  std::unordered_map<PackagePair, const persistence::AcceptedViolation*, PackagePairHash> entries;
  entries.reserve(baseline.accepted.size());
  for (const persistence::AcceptedViolation& entry : baseline.accepted)
    entries.emplace(PackagePair{entry.from, entry.to}, &entry);
  BaselineJudgement judgement;
  for (const persistence::RuleViolation& violation : violations) {
    const auto entry = entries.find({violation.from_package, violation.to_package});
    if (entry == entries.end()) {
      // Every violation of an unaccepted pair is reported, repeats included.
      judgement.reported.push_back(violation);
    } else {
      judgement.accepted.push_back({violation, entry->second->reason});
    }
  }
  // Built from the same violations, so an entry is stale exactly when no violation has its pair.
  judgement.stale = find_stale_entries(baseline, violations);
  return judgement;
}

std::vector<persistence::AcceptedViolation> find_stale_entries(const persistence::Baseline& baseline,
                                                               std::span<const persistence::RuleViolation> violations) {
  const PairSet occurring = violation_pairs(violations);
  std::vector<persistence::AcceptedViolation> stale;
  for (const persistence::AcceptedViolation& entry : baseline.accepted) {
    if (!occurring.contains({entry.from, entry.to})) stale.push_back(entry);
  }
  return stale;
}

Result<BaselineUpdate> baseline_update(const char* value) {
  // A null pointer, for an unset variable, and empty text both mean no update.
  const std::string_view text = value == nullptr ? "" : value;
  if (text.empty()) return BaselineUpdate::none;
  if (text == "record") return BaselineUpdate::record;
  if (text == "prune") return BaselineUpdate::prune;
  // Any other text, e.g. "Record", is an error.
  return make_error(fmt::format("QUILLMARK_BASELINE is `{}`; it must be `record` or `prune`", text));
}

persistence::Baseline update_baseline(const persistence::Baseline& baseline,
                                      std::span<const persistence::RuleViolation> violations, BaselineUpdate update) {
  switch (update) {
    case BaselineUpdate::none:
      return baseline;
    // Prune keeps only entries whose pair still occurs, in baseline order with reasons intact, and
    // never adds one.
    case BaselineUpdate::prune: {
      const PairSet occurring = violation_pairs(violations);
      persistence::Baseline pruned;
      for (const persistence::AcceptedViolation& entry : baseline.accepted) {
        if (occurring.contains({entry.from, entry.to})) pruned.accepted.push_back(entry);
      }
      return pruned;
    }
    // Record rebuilds the baseline from the violations in their order: one entry per pair, the
    // existing reason kept, new pairs given an empty reason, vanished pairs dropped.
    case BaselineUpdate::record: {
      std::unordered_map<PackagePair, const std::string*, PackagePairHash> reasons;
      for (const persistence::AcceptedViolation& entry : baseline.accepted) {
        reasons.emplace(PackagePair{entry.from, entry.to}, &entry.reason);
      }
      persistence::Baseline recorded;
      PairSet added;
      for (const persistence::RuleViolation& violation : violations) {
        const PackagePair pair{violation.from_package, violation.to_package};
        // Violations a->b, a->b, c->d give two entries.
        if (!added.insert(pair).second) continue;
        const auto reason = reasons.find(pair);
        recorded.accepted.push_back(
            {violation.from_package, violation.to_package, reason == reasons.end() ? "" : *reason->second});
      }
      return recorded;
    }
  }
  // Reached only for a value outside the named enumerators; the baseline is returned unchanged.
  return baseline;
}

std::vector<std::string> baseline_notes(const persistence::Baseline& baseline, const BaselineJudgement& judgement) {
  std::vector<std::string> notes;
  if (!judgement.accepted.empty()) {
    notes.push_back(fmt::format("note: {} accepted violations are not reported ({})", judgement.accepted.size(),
                                persistence::k_baseline_file_name));
  }
  for (const persistence::AcceptedViolation& entry : baseline.accepted) {
    // A reason counts when it has any non-blank character; " \t" still draws the warning.
    if (entry.reason.find_first_not_of(" \t\r\n") != std::string::npos) continue;
    notes.push_back(fmt::format("warning: accepted violation `{}` -> `{}` has no reason; say why it is accepted in {}",
                                entry.from, entry.to, persistence::k_baseline_file_name));
  }
  return notes;
}

std::string stale_entry_error(const persistence::AcceptedViolation& entry) {
  return fmt::format("error: accepted violation `{}` -> `{}` no longer occurs; remove it from {}", entry.from, entry.to,
                     persistence::k_baseline_file_name);
}

Result<BaselineValidation> validate_rules_with_baseline(const std::filesystem::path& workspace_dir,
                                                        BaselineUpdate update) {
  // The lock object lives until return, so whatever it guards spans loading, validating and
  // saving.
  const persistence::DefinitionLock lock;
  auto baseline = persistence::load_baseline(workspace_dir);
  if (!baseline) {
    // The definition's own error comes first, as it would without a baseline; a missing
    // definition is not created, since the run writes nothing.
    QM_TRY(persistence::load_stored_violations(workspace_dir));
    return std::unexpected(std::move(baseline.error()));
  }
  BaselineValidation run;
  QM_TRY_ASSIGN(run.validation, run_validation(workspace_dir));
  run.violations = run.validation.violations;
  // Decided before the move below, which empties `baseline`.
  const bool create = update == BaselineUpdate::record && !baseline->has_value();
  run.baseline = std::move(*baseline);
  if (create) run.baseline.emplace();
  if (run.baseline) {
    persistence::Baseline updated = update_baseline(*run.baseline, run.violations, update);
    // Saved only when newly created or changed, so an unchanged run writes nothing; the sorted
    // form is also what gets judged.
    if (create || updated != *run.baseline) {
      persistence::sort_baseline(updated);
      QM_TRY(persistence::save_baseline(workspace_dir, updated));
      run.baseline = std::move(updated);
    }
    run.judgement = judge_violations(*run.baseline, run.violations);
  } else {
    // Without a baseline every violation is reported and nothing is stale.
    run.judgement.reported = run.violations;
  }
  return run;
}

}  // namespace quillmark::services
