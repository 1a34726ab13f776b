#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "persistence/config.hpp"
#include "scanner/workspace/nested.hpp"
#include "util/error.hpp"

// Why a definition may check less than it seems to: one line per problem, for a
// person to read ("warning: …", "note: …"). None of this changes a check's result.
namespace quillmark::services {

// The problems of the definition itself, judged against the names of the workspace's
// members: no layers, layer entries missing from `packages`, packages in no layer or
// in several, names no member has (planned packages exempt), rules on missing
// layers, repeated layer names, cycles the rules allow between layers (one per group
// of layers that can reach one another: its shortest cycle). In that order, each kind
// in definition order.
std::vector<std::string> find_definition_problems(const persistence::ArchitectureConfig& config,
                                                  const std::unordered_set<std::string>& member_names);

// Packages that Cargo takes into the workspace but `members` leaves out, so that no
// check sees them: the root package, and path dependencies (of any kind, followed
// from package to package) whose directory lies inside the workspace and is not
// excluded. Only those this check could see once listed (they have a `src` directory).
std::vector<std::string> find_unchecked_cargo_members(const std::filesystem::path& dir,
                                                      std::span<const scanner::DiscoveredPackage> members);

// Both lists, problems first, for the definition file and the workspace as they are.
// A missing definition file counts as the empty definition and is not created.
// Errors: the definition's load error. Stops when the workspace cannot be scanned.
Result<std::vector<std::string>> get_definition_warnings(const std::filesystem::path& dir);

// The definition as stored, for readers that must not write: a missing file is the
// empty definition and stays missing.
Result<persistence::ArchitectureConfig> load_config_without_creating(const std::filesystem::path& dir);

}  // namespace quillmark::services
