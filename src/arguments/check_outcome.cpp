/*
 * Builds the CheckOutcome that a finished validation hands to its readers, and supplies the texts
 * and paths those readers share. gather_outcome makes the workspace path absolute and finds the
 * repository root. It lists the packages the layers judge and copies the config. It then turns
 * each reported and each accepted violation into a Finding placed at a manifest line. Evidence for
 * reported violations comes from services::explain and for accepted ones from
 * services::collect_evidence; a list left incomplete by a throw is rebuilt with findings at the
 * workspace Cargo.toml. The remaining functions format messages, repository-relative paths,
 * warning lines and fingerprints.
 */
#include "arguments/check_outcome.hpp"

#include <cstdint>
#include <exception>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "scanner/workspace/graph_creation.hpp"
#include "services/workspace/explanations.hpp"

namespace quillmark::arguments {

namespace {

// When std::filesystem::absolute fails, the path is only normalized and may stay relative.
// Otherwise a trailing separator is dropped: "/a/b/" becomes "/a/b", while the root "/" is kept as
// it is.
std::filesystem::path absolute_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path.lexically_normal();
  absolute = absolute.lexically_normal();
  // "/a/b/" and "/a/b" name the same directory; joins and relative paths want the second.
  if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path()) {
    absolute = absolute.parent_path();
  }
  return absolute;
}

// The repository a CI service checked out: reports name files relative to it, so that a
// workspace in a subfolder still points at the right file.
std::filesystem::path find_repository_root(const std::filesystem::path& workspace_dir) {
  // Walks up one parent per step; the root is its own parent, which ends the walk and falls back
  // to the workspace itself. An error from exists counts as no `.git` there.
  for (std::filesystem::path dir = workspace_dir;; dir = dir.parent_path()) {
    std::error_code error;
    if (std::filesystem::exists(dir / ".git", error)) return dir;
    if (dir == dir.parent_path()) return workspace_dir;
  }
}

// Keeps the packages of config.packages that some layer names, in config.packages order and each
// name once. For example, layers naming only `a` with packages [b, a, a] give [a]. The views point
// into `config`, which outlives the call.
std::vector<std::string> judged_packages(const persistence::ArchitectureConfig& config) {
  std::unordered_set<std::string_view> in_layer;
  for (const persistence::Layer& layer : config.layers) {
    for (const std::string& name : layer.packages) in_layer.insert(name);
  }
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  for (const persistence::Package& package : config.packages) {
    if (in_layer.contains(package.name) && seen.insert(package.name).second) names.push_back(package.name);
  }
  return names;
}

std::vector<Finding> place_findings(const CheckOutcome& outcome, std::vector<services::ViolationEvidence> evidence,
                                    std::span<const scanner::DiscoveredPackage> members) {
  // The later member wins when two share a name, as everywhere else.
  std::unordered_map<std::string_view, const scanner::DiscoveredPackage*> member_named;
  for (const scanner::DiscoveredPackage& member : members) member_named[member.manifest.package.name] = &member;
  std::vector<Finding> findings;
  findings.reserve(evidence.size());
  for (services::ViolationEvidence& item : evidence) {
    Finding finding;
    if (item.manifest) {
      // Evidence paths may be relative to the workspace, so they are resolved against it here.
      finding.manifest = absolute_in_workspace(outcome, item.manifest->path);
      finding.line = item.manifest->line;
      finding.column = item.manifest->column;
    } else if (const auto member = member_named.find(item.violation.from_package); member != member_named.end()) {
      finding.manifest = absolute_path(member->second->directory / "Cargo.toml");
    } else {
      // A package the definition still judges but the workspace no longer has.
      finding.manifest = outcome.workspace_dir / "Cargo.toml";
    }
    // Moved only after the branches above, which still read `item`.
    finding.evidence = std::move(item);
    findings.push_back(std::move(finding));
  }
  return findings;
}

// A finding without evidence: line and column keep their default of 1.
Finding unplaced(const CheckOutcome& outcome, const persistence::RuleViolation& violation) {
  Finding finding;
  finding.evidence.violation = violation;
  finding.manifest = outcome.workspace_dir / "Cargo.toml";
  return finding;
}

}  // namespace

CheckOutcome gather_outcome(const services::ValidationRun& run, const services::BaselineJudgement& judgement,
                            std::vector<std::string> baseline_notes) {
  CheckOutcome outcome;
  outcome.workspace_dir = absolute_path(run.dir);
  outcome.repository_root = find_repository_root(outcome.workspace_dir);
  outcome.stale = judgement.stale;
  outcome.baseline_notes = std::move(baseline_notes);
  outcome.config = run.config;
  outcome.checked_packages = judged_packages(run.config);
  // Views into `judgement`, which the caller keeps alive for this call.
  const std::span<const persistence::RuleViolation> reported = judgement.reported;
  const std::span<const services::AcceptedRuleViolation> accepted = judgement.accepted;
  std::vector<persistence::RuleViolation> accepted_violations;
  // Copied out because collect_evidence and the fallback below both take plain RuleViolations.
  for (const services::AcceptedRuleViolation& item : accepted) accepted_violations.push_back(item.violation);
  const std::span<const scanner::DiscoveredPackage> members = run.workspace.members;
  try {
    services::Explanations explanations = services::explain(run, reported);
    outcome.warnings = std::move(explanations.warnings);
    outcome.reported = place_findings(outcome, std::move(explanations.evidence), members);
    outcome.accepted =
        place_findings(outcome, services::collect_evidence(run.dir, accepted_violations, run.workspace), members);
  } catch (const std::exception&) {
    // Out of memory on the way: report the violations without evidence.
    if (outcome.reported.size() != reported.size()) {
      outcome.reported.clear();
      for (const persistence::RuleViolation& violation : reported) {
        outcome.reported.push_back(unplaced(outcome, violation));
      }
    }
    if (outcome.accepted.size() != accepted.size()) {
      outcome.accepted.clear();
      for (const persistence::RuleViolation& violation : accepted_violations) {
        outcome.accepted.push_back(unplaced(outcome, violation));
      }
    }
  }
  // Reasons are copied by index, which relies on both placement paths keeping the order of
  // `accepted`. The double bound guards against a list of a different size.
  for (std::size_t i = 0; i < outcome.accepted.size() && i < accepted.size(); ++i) {
    outcome.accepted[i].reason = accepted[i].reason;
  }
  return outcome;
}

std::string repository_relative(const CheckOutcome& outcome, const std::filesystem::path& path) {
  // lexically_relative gives an empty path when the roots differ, and a leading ".." when the path
  // lies above the root. With root /r, /r/crates/a/Cargo.toml gives crates/a/Cargo.toml, while
  // /x/Cargo.toml is returned whole.
  const std::filesystem::path relative = path.lexically_relative(outcome.repository_root);
  if (relative.empty() || *relative.begin() == "..") return path.generic_string();
  return relative.generic_string();
}

std::filesystem::path absolute_in_workspace(const CheckOutcome& outcome, std::string_view path) {
  // An absolute `path` replaces workspace_dir in operator/, so absolute evidence paths pass
  // through, only normalized.
  return (outcome.workspace_dir / std::filesystem::path(path)).lexically_normal();
}

std::string violation_message(const persistence::RuleViolation& violation) {
  return fmt::format("{} (layer: {}) -> {} (layer: {}) is not allowed.", violation.from_package, violation.from_layer,
                     violation.to_package, violation.to_layer);
}

std::string stale_message(const persistence::AcceptedViolation& entry) {
  // The failure's own line, without its lead: an annotation or a report says it is an error.
  std::string line = services::stale_entry_error(entry);
  // Seven is the length of "error: ".
  if (line.starts_with("error: ")) line.erase(0, 7);
  return line;
}

// Definition warnings come first, then only the baseline notes that begin "warning: ", which
// leaves the count note out. The views point into `outcome` and last as long as it is unchanged.
std::vector<WarningLine> warning_lines(const CheckOutcome& outcome) {
  std::vector<WarningLine> lines;
  for (const std::string& warning : outcome.warnings) lines.push_back({warning, k_definition_file});
  for (const std::string& note : outcome.baseline_notes) {
    if (note.starts_with("warning: ")) lines.push_back({note, k_baseline_file});
  }
  return lines;
}

std::string finding_fingerprint(std::string_view rule, std::span<const std::string_view> key, std::size_t repeat) {
  // Two FNV-1a passes with different offsets: 128 bits, so that distinct findings of
  // even a very large workspace never share one.
  std::uint64_t first = 0xcbf29ce484222325ULL;
  std::uint64_t second = 0x84222325cbf29ce4ULL;
  const auto feed_byte = [&](unsigned char byte) {
    first = (first ^ byte) * 0x100000001b3ULL;
    second = (second ^ byte) * 0x100000001b3ULL;
  };
  const auto feed = [&](std::string_view text) {
    // The length first, so that ("ab", "c") and ("a", "bc") differ.
    for (std::size_t size = text.size(), i = 0; i < 8; ++i, size >>= 8) feed_byte(size & 0xFFU);
    for (const char c : text) feed_byte(static_cast<unsigned char>(c));
  };
  feed(rule);
  for (const std::string_view part : key) feed(part);
  // The repeat number is fed as decimal text, framed like the other parts.
  feed(fmt::format("{}", repeat));
  // Each half is printed as 16 zero-padded hex digits, giving 32 characters in all.
  return fmt::format("{:016x}{:016x}", first, second);
}

}  // namespace quillmark::arguments
