#include "arguments/explain.hpp"

#include <cstdio>
#include <exception>
#include <unordered_set>

#include <fmt/core.h>

#include "persistence/persistence.hpp"
#include "scanner/workspace/graph_creation.hpp"
#include "services/workspace/warnings.hpp"

namespace quillmark::arguments {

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

std::string format_explanations(std::span<const std::string> warnings) {
  std::string text;
  for (const std::string& warning : warnings) text += warning + '\n';
  return text;
}

void write_explanations(const std::filesystem::path& dir, std::span<const persistence::RuleViolation>) {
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
    std::fflush(stdout);
    fmt::print(stderr, "{}", format_explanations(warnings));
  } catch (const std::exception&) {
  }
}

}  // namespace quillmark::arguments
