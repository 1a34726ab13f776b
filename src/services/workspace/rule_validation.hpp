#pragma once

#include <filesystem>
#include <vector>

#include "persistence/config.hpp"
#include "util/error.hpp"

namespace quillmark::services {

// One validation run: syncs the dependency lists, reports every dependency from a
// package in layer A to a package in layer B for which no rule (A, B) exists, and
// stores the list in the definition. Packages in no layer are never judged.
// Violations come in the order of `packages` and of each dependency list, repeats kept.
// The whole run holds the definition lock.
Result<std::vector<persistence::RuleViolation>> validate_rules(const std::filesystem::path& workspace_dir);

// The check alone, on a loaded definition.
std::vector<persistence::RuleViolation> find_rule_violations(const persistence::ArchitectureConfig& config);

}  // namespace quillmark::services
