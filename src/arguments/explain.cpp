#include "arguments/explain.hpp"

#include <cstdio>
#include <exception>
#include <unordered_set>

#include <fmt/core.h>

#include "persistence/persistence.hpp"
#include "scanner/workspace/graph_creation.hpp"
#include "services/workspace/warnings.hpp"

namespace quillmark::arguments {

namespace {

std::string location_line(const services::SourceLocation& location) {
  return fmt::format("  --> {}:{}:{}  {}\n", location.path, location.line, location.column, location.text);
}

}  // namespace

ExplainMode explain_mode(const char* value) {
  const std::string_view text = value == nullptr ? "" : value;
  if (text == "always") return ExplainMode::always;
  if (text == "never") return ExplainMode::never;
  return ExplainMode::automatic;
}

bool should_explain(ExplainMode mode, bool stderr_is_terminal) {
  switch (mode) {
    case ExplainMode::always:
      return true;
    case ExplainMode::never:
      return false;
    case ExplainMode::automatic:
      return stderr_is_terminal;
  }
  return false;
}

std::string format_explanations(std::span<const std::string> warnings,
                                std::span<const services::ViolationEvidence> evidence) {
  std::string text;
  for (const std::string& warning : warnings) text += warning + '\n';
  for (const services::ViolationEvidence& item : evidence) {
    text += fmt::format("note: {} -> {}\n", item.violation.from_package, item.violation.to_package);
    if (item.manifest) text += location_line(*item.manifest);
    const std::size_t shown = std::min(item.uses.size(), k_uses_per_violation);
    for (std::size_t i = 0; i < shown; ++i) text += location_line(item.uses[i]);
    if (item.uses_total > shown) {
      const std::size_t more = item.uses_total - shown;
      text += fmt::format("  ... and {} more {}\n", more, more == 1 ? "use" : "uses");
    }
    if (item.uses_total == 0) {
      text += fmt::format("  = no use of `{}` found: the dependency looks unused\n", item.crate_name);
    }
  }
  return text;
}

void write_explanations(const std::filesystem::path& dir, std::span<const persistence::RuleViolation> violations,
                        std::span<const std::string> notes) {
  // The result is already out: nothing here may change it or the exit status.
  try {
    const auto config = persistence::load_config(dir);
    const std::vector<scanner::DiscoveredPackage> members = scanner::find_workspace_members(dir);
    std::vector<std::string> warnings;
    if (config) {
      std::unordered_set<std::string> member_names;
      for (const scanner::DiscoveredPackage& member : members) member_names.insert(member.manifest.package.name);
      warnings = services::find_definition_problems(*config, member_names);
    }
    for (std::string& note : services::find_unchecked_cargo_members(dir, members)) warnings.push_back(std::move(note));
    warnings.insert(warnings.end(), notes.begin(), notes.end());
    const std::vector<services::ViolationEvidence> evidence =
        services::collect_evidence(dir, violations, members, k_uses_per_violation);
    std::fflush(stdout);
    fmt::print(stderr, "{}", format_explanations(warnings, evidence));
  } catch (const std::exception&) {
  }
}

}  // namespace quillmark::arguments
