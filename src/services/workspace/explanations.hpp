#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "services/workspace/evidence.hpp"
#include "services/workspace/rule_validation.hpp"
#include "util/error.hpp"

// The explanations of a validation run for a person: what in the definition checks
// less than it seems (warnings) and where each violation lives in the code (evidence).
// The command line and the server build them here, from the run they explain.
namespace quillmark::services {

enum class ExplanationParts { warnings, evidence, all };

struct Explanations {
  std::vector<std::string> warnings;        // one line each, "warning: …" or "note: …"
  std::vector<ViolationEvidence> evidence;  // one per violation of the run, in order
};

// Builds the parts asked for from what the run read: the definition's problems and the
// Cargo members the check leaves out, then the evidence of `violations` (those of the
// run that are reported), with at most `max_uses` uses listed per violation. Never
// fails; reads only files the run did not.
Explanations explain(const ValidationRun& run, std::span<const persistence::RuleViolation> violations,
                     ExplanationParts parts = ExplanationParts::all, std::size_t max_uses = k_max_listed_uses);

// A run as the files stand, for readers that must not write: the definition as stored
// (a missing file is the empty definition and stays missing), its stored violations as
// `violations`, and a scan of the workspace unless `parts` needs none (evidence of no
// violation). Errors: the definition's load error. Stops when the workspace cannot be
// scanned.
Result<ValidationRun> read_stored_run(const std::filesystem::path& dir, ExplanationParts parts);

// The warnings and the evidence of the stored violations, each from `read_stored_run`
// and `explain`, for the server's read-only answers. Errors and stops as `read_stored_run`.
Result<std::vector<std::string>> get_definition_warnings(const std::filesystem::path& dir);
Result<std::vector<ViolationEvidence>> get_violation_evidence(const std::filesystem::path& dir);

}  // namespace quillmark::services
