#include "arguments/validate.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "arguments/explain.hpp"
#include "path/path.hpp"
#include "services/workspace/rule_validation.hpp"
#include "tracking/tracking.hpp"

namespace quillmark::arguments {

int run_validate(const std::optional<std::string>& directory) {
  tracking::send_event(tracking::k_validation_event);
  const std::filesystem::path dir = path::resolve_workspace_dir(directory);
  const auto violations = services::validate_rules(dir);
  if (!violations) {
    fmt::print(stderr, "Failed to run validation {}\n", violations.error().message);
    // Not 0: a CI script must not read a check that never ran as a pass.
    return 2;
  }
  const bool explain = should_explain(explain_mode(std::getenv("QUILLMARK_EXPLAIN")), ::isatty(STDERR_FILENO) == 1);
  if (violations->empty()) {
    fmt::print("\u2705 No rule violations found.\n");
    if (explain) write_explanations(dir, *violations);
    return 0;
  }
  std::string text = "\u26A0\uFE0F Rule violations found.\n";
  for (const persistence::RuleViolation& violation : *violations) {
    text += fmt::format("Violation: {} (layer: {}) -> {} (layer: {}) is not allowed.\n", violation.from_package,
                        violation.from_layer, violation.to_package, violation.to_layer);
  }
  fmt::print("{}", text);
  if (explain) write_explanations(dir, *violations);
  return 1;
}

}  // namespace quillmark::arguments
