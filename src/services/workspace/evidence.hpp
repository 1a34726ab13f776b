#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "persistence/config.hpp"
#include "scanner/workspace/nested.hpp"
#include "util/error.hpp"

// Where a violation lives in the code: the manifest line that declares the
// dependency and the uses of the dependency's crate in the package's sources.
namespace quillmark::services {

struct SourceLocation {
  std::string path;  // relative to the workspace directory, with `/`
  std::size_t line = 0;
  std::size_t column = 0;  // in Unicode scalar values
  std::string text;        // the whole line without surrounding blanks
};

struct ViolationEvidence {
  persistence::RuleViolation violation;
  std::string crate_name;                  // the dependency's name in code
  std::optional<SourceLocation> manifest;  // none when the declaration cannot be placed
  std::vector<SourceLocation> uses;        // the first uses, by file path, then in source order
  std::size_t uses_total = 0;
};

inline constexpr std::size_t k_max_listed_uses = 50;

// The evidence of each violation, in order, found in the files of the member named
// `from_package` (the later one when two share the name). Never fails: a manifest or
// source file that cannot be read, is no regular file, is too large or does not parse
// is left out. Sources are the `.rs` files below the package directory, except in its
// `target` directory and in nested packages.
std::vector<ViolationEvidence> collect_evidence(const std::filesystem::path& dir,
                                                std::span<const persistence::RuleViolation> violations,
                                                std::span<const scanner::DiscoveredPackage> members,
                                                std::size_t max_uses = k_max_listed_uses);

// The evidence of the violations stored in the definition, for the workspace as it is
// now. Writes nothing (a missing definition file has no violations). Errors: the
// definition's load error. Stops when the workspace cannot be scanned.
Result<std::vector<ViolationEvidence>> get_violation_evidence(const std::filesystem::path& dir);

}  // namespace quillmark::services
