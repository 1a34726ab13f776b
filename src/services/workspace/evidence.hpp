#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "persistence/config.hpp"
#include "scanner/package/crate_uses.hpp"
#include "scanner/workspace/graph_creation.hpp"

// Where a violation lives in the code: the manifest line that declares the
// dependency and the uses of the dependency's crate in the package's sources.
namespace quillmark::services {

using SourceLocation = scanner::SourceLocation;

struct ViolationEvidence {
  persistence::RuleViolation violation;
  std::string crate_name;                  // the dependency's name in code
  std::optional<SourceLocation> manifest;  // none when the declaration cannot be placed
  std::vector<SourceLocation> uses;        // the first uses, by file path, then in source order
  std::size_t uses_total = 0;
  // No use was found, but the package invokes macros from other crates, whose code
  // may name the crate: no sign that the dependency is unused.
  bool macros_may_use = false;
  // Files of the package passed over as too large (paths as in `uses`), and whether the
  // run's reading budget ran out before all of its files were searched.
  std::vector<std::string> passed_over;
  bool search_stopped = false;
};

inline constexpr std::size_t k_max_listed_uses = 50;

// The evidence of each violation, in order, found in the files of the member named
// `from_package` (the later one when two share the name). Never fails: a manifest or
// source file that cannot be read, is no regular file, is too large or does not parse
// is left out (too large ones are named in `passed_over`). Sources are the `.rs` files
// below the package directory, except in its `target` directory and in nested packages.
// Manifests are the texts the scan read (the root's for inherited renames). Reads at most about `k_max_source_bytes`.
std::vector<ViolationEvidence> collect_evidence(const std::filesystem::path& dir,
                                                std::span<const persistence::RuleViolation> violations,
                                                const scanner::WorkspaceMembers& workspace,
                                                std::size_t max_uses = k_max_listed_uses);

}  // namespace quillmark::services
