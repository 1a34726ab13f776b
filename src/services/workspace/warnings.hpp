#pragma once

#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "persistence/config.hpp"
#include "scanner/workspace/cargo_members.hpp"

// Why a definition may check less than it seems to: one line per problem, for a
// person to read ("warning: …", "note: …"). None of this changes a check's result.
namespace quillmark::services {

// The problems of the definition itself, judged against the names of the workspace's
// members: no layers, layer entries missing from `packages`, packages in no layer or
// in several, names no member has (planned packages exempt; a package Cargo has that
// the check skips is said to be skipped, with its reason, instead), rules on missing
// layers, repeated layer names, cycles the rules allow between layers (one per group
// of layers that can reach one another: its shortest cycle). In that order, each kind
// in definition order.
std::vector<std::string> find_definition_problems(const persistence::ArchitectureConfig& config,
                                                  const std::unordered_set<std::string>& member_names,
                                                  std::span<const scanner::UncheckedMember> unchecked);

// One note for each package Cargo takes into the workspace but `members` leaves out,
// and for each manifest passed over as too large.
std::vector<std::string> find_cargo_member_notes(const scanner::CargoMembers& cargo_members);

}  // namespace quillmark::services
