#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/config.hpp"
#include "services/workspace/baseline.hpp"
#include "services/workspace/evidence.hpp"

// What a finished check hands to its readers beyond the specified lines: the
// explanations on standard error, the CI annotations and summary, the report files.
namespace quillmark::arguments {

// One violation placed in the code.
struct Finding {
  services::ViolationEvidence evidence;  // `evidence.violation` is the violation itself
  std::filesystem::path manifest;        // absolute: the declaring package's Cargo.toml
  std::size_t line = 1;                  // the declaring line, 1 when it cannot be found
  std::size_t column = 1;
  std::string reason;  // accepted findings only
};

struct CheckOutcome {
  std::filesystem::path workspace_dir;        // absolute
  std::filesystem::path repository_root;      // the nearest ancestor holding `.git`, else the workspace
  persistence::ArchitectureConfig config;     // as stored by the run
  std::vector<std::string> checked_packages;  // packages the rules judge, in definition order
  std::vector<std::string> warnings;          // the definition's problems, one line each
  std::vector<std::string> baseline_notes;    // what the baseline keeps out, entries without a reason
  std::vector<Finding> reported;              // in the order of the specified lines
  std::vector<Finding> accepted;
  std::vector<persistence::AcceptedViolation> stale;  // baseline entries that match no violation
};

inline constexpr std::string_view k_definition_file = "architecture-def.json";
inline constexpr std::string_view k_baseline_file = "architecture-baseline.json";

// Gathers the outcome of a finished run on `dir`. Never fails and never stops: a
// part that cannot be read (the definition, a manifest, a source) is left out, so
// that nothing here can change the result that is already out.
// It reads no file the run read: what the run found and scanned comes with `run`.
CheckOutcome gather_outcome(const services::ValidationRun& run, const services::BaselineJudgement& judgement,
                            std::vector<std::string> baseline_notes);

// The lines that warn about the definition or the baseline (not the baseline's count
// note): the ones CI services annotate and reports list.
struct WarningLine {
  std::string_view text;
  std::string_view file;  // the file the warning is about, in the workspace directory
};
std::vector<WarningLine> warning_lines(const CheckOutcome& outcome);

// `path` (absolute) relative to the repository root with `/`, or as it is when it
// lies outside the root.
std::string repository_relative(const CheckOutcome& outcome, const std::filesystem::path& path);

// An evidence path (relative to the workspace, or absolute) made absolute.
std::filesystem::path absolute_in_workspace(const CheckOutcome& outcome, std::string_view path);

// Stable identifiers of what a check finds, shared by every report.
inline constexpr std::string_view k_violation_rule = "layer-rule-violation";
inline constexpr std::string_view k_stale_rule = "stale-accepted-violation";
inline constexpr std::string_view k_warning_rule = "definition-warning";

// "{from} (layer: {A}) -> {to} (layer: {B}) is not allowed."
std::string violation_message(const persistence::RuleViolation& violation);
// "accepted violation `a` -> `b` no longer occurs; remove it from architecture-baseline.json"
std::string stale_message(const persistence::AcceptedViolation& entry);

// A fingerprint of a finding that stays the same while the finding does: the rule, the
// names that identify it, and which repeat of the same finding it is.
std::string finding_fingerprint(std::string_view rule, std::span<const std::string_view> key, std::size_t repeat);

}  // namespace quillmark::arguments
