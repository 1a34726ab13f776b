/*
 * Assembles the warnings and the evidence of a validation run, and reads a stored run for callers
 * that must not write. Warnings check the definition against the discovered members and add notes
 * on Cargo members the check leaves out; evidence comes from `collect_evidence`. Each getter reads
 * a stored run for one part and returns only that part.
 */
#include "services/workspace/explanations.hpp"

#include <unordered_set>

#include "persistence/persistence.hpp"
#include "services/workspace/warnings.hpp"

namespace quillmark::services {

Explanations explain(const ValidationRun& run, std::span<const persistence::RuleViolation> violations,
                     ExplanationParts parts, std::size_t max_uses) {
  Explanations explanations;
  // Warnings are built for `warnings` and `all`, evidence below for `evidence` and `all`.
  if (parts != ExplanationParts::evidence) {
    std::unordered_set<std::string> member_names;
    for (const scanner::DiscoveredPackage& member : run.workspace.members) {
      member_names.insert(member.manifest.package.name);
    }
    const scanner::CargoMembers cargo_members = scanner::find_unchecked_cargo_members(run.dir, run.workspace);
    explanations.warnings = find_definition_problems(run.config, member_names, cargo_members.unchecked);
    for (std::string& note : find_cargo_member_notes(cargo_members)) explanations.warnings.push_back(std::move(note));
  }
  if (parts != ExplanationParts::warnings) {
    explanations.evidence = collect_evidence(run.dir, violations, run.workspace, max_uses);
  }
  return explanations;
}

Result<ValidationRun> read_stored_run(const std::filesystem::path& dir, ExplanationParts parts) {
  ValidationRun run{dir, {}, {}, {}};
  QM_TRY_ASSIGN(run.config, persistence::load_config_without_creating(dir));
  run.violations = run.config.rule_violations;
  // The scan is skipped only when evidence alone is asked and no violation is stored, since then
  // nothing needs the members.
  if (parts != ExplanationParts::evidence || !run.violations.empty()) run.workspace = scanner::discover_workspace(dir);
  return run;
}

Result<std::vector<std::string>> get_definition_warnings(const std::filesystem::path& dir) {
  QM_TRY_ASSIGN(const ValidationRun run, read_stored_run(dir, ExplanationParts::warnings));
  return explain(run, run.violations, ExplanationParts::warnings).warnings;
}

Result<std::vector<ViolationEvidence>> get_violation_evidence(const std::filesystem::path& dir) {
  QM_TRY_ASSIGN(const ValidationRun run, read_stored_run(dir, ExplanationParts::evidence));
  return explain(run, run.violations, ExplanationParts::evidence).evidence;
}

}  // namespace quillmark::services
