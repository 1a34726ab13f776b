#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scanner/workspace/graph_creation.hpp"

// The packages Cargo takes into a workspace beyond those this check reads, followed as
// Cargo follows them, so that explanations can say which packages go unchecked and why.
namespace quillmark::scanner {

struct UncheckedMember {
  enum class Reason {
    not_listed,  // `members` leaves it out: the root package, or a path dependency
    no_src,      // it has no `src` directory, so the package walk never finds it
  };
  std::string name;      // `[package] name`
  std::string relative;  // its directory relative to the workspace, "." for the root
  Reason reason = Reason::not_listed;
};

struct CargoMembers {
  std::vector<UncheckedMember> unchecked;  // in the order found
  std::vector<std::string> too_large;      // manifests passed over, relative paths
};

// Cargo's members that the check does not read: the root package; the entries of
// `members` that hold a `Cargo.toml` but no `src`; and, followed from package to package,
// the path dependencies of every kind and target (also those inherited from
// `[workspace.dependencies]`) whose directory lies inside the workspace and is not
// excluded. Manifests the discovery read are not read again; others are read once each,
// up to `k_max_manifest_size`. Never fails: a manifest that cannot be read is left out.
CargoMembers find_unchecked_cargo_members(const std::filesystem::path& dir, const WorkspaceMembers& workspace);

}  // namespace quillmark::scanner
