#pragma once

#include <filesystem>
#include <vector>

#include "persistence/config.hpp"
#include "scanner/workspace/graph_creation.hpp"
#include "util/error.hpp"

namespace quillmark::services {

// What one validation run found, kept for whatever explains or reports the run, so
// that none of it needs the files again:
// - `config`: the definition as the run stored it (its `rule_violations` included);
// - `violations`: the violations the run found, in the order of `find_rule_violations`;
// - `workspace`: the root manifest's text and the members as the run's scan read them.
// Readers that judge the violations further (accepted ones, report formats) add their
// own fields here, beside the ones they derive from.
struct ValidationRun {
  std::filesystem::path dir;
  persistence::ArchitectureConfig config;
  std::vector<persistence::RuleViolation> violations;
  scanner::WorkspaceMembers workspace;
};

// One validation run: syncs the dependency lists with one scan of the workspace,
// reports every dependency from a package in layer A to a package in layer B for which
// no rule (A, B) exists, and stores the list in the definition. Packages in no layer
// are never judged. The whole run holds the definition lock. Errors: the definition's
// load or save error. Stops when the workspace cannot be scanned or the violations
// cannot be stored.
Result<ValidationRun> run_validation(const std::filesystem::path& workspace_dir);

// The violations of `run_validation`, for callers that need nothing else.
Result<std::vector<persistence::RuleViolation>> validate_rules(const std::filesystem::path& workspace_dir);

// The check alone, on a loaded definition. Violations come in the order of `packages`
// and of each dependency list, repeats kept.
std::vector<persistence::RuleViolation> find_rule_violations(const persistence::ArchitectureConfig& config);

}  // namespace quillmark::services
