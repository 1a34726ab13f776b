#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/error.hpp"

// What the explanations of a check need from a Cargo.toml beyond the scan's records:
// where each dependency is declared, how the package's library is named in code, and
// the path dependencies that make Cargo take other packages into the workspace.
namespace quillmark::scanner {

// The line of a `[dependencies]` entry: an inline key, a dotted `dependencies.x` key
// or a `[dependencies.x]` table header, wherever the key is first written.
struct DependencyDeclaration {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, where the key starts
  std::string text;        // the whole line without surrounding blanks
  bool renamed = false;    // the entry names another package with `package = "…"`
  bool inherited = false;  // `workspace = true`: the entry is the workspace's, renamed there or not
};

// An entry of the root manifest's `[workspace.dependencies]`.
struct WorkspaceDependency {
  std::optional<std::string> path;  // relative to the workspace directory
  bool renamed = false;             // `package = "…"`
};

struct ManifestDetails {
  std::optional<std::string> package_name;  // `[package] name`
  std::optional<std::string> lib_name;      // `[lib] name`
  // By dependency key, as written (a renamed entry under its alias).
  std::unordered_map<std::string, DependencyDeclaration> dependencies;
  // The `path` of every entry of every dependency table (normal, dev, build, and
  // per target), table by table in key order, repeats dropped.
  std::vector<std::string> path_dependencies;
  // The keys of the entries of those tables that inherit with `workspace = true`.
  std::vector<std::string> inherited_dependencies;
  // `[workspace.dependencies]` (in a root manifest), by key.
  std::unordered_map<std::string, WorkspaceDependency> workspace_dependencies;
};

// Reads the details from manifest text. Fails with the TOML reader's message.
Result<ManifestDetails> read_manifest_details(std::string_view toml_text);

// Manifests beyond this size are not read for explanations.
inline constexpr std::size_t k_max_manifest_size = 16 * 1024 * 1024;

// The details of `{package_dir}/Cargo.toml`, read only up to `k_max_manifest_size`.
// Errors: the reader's (`util::is_too_large` tells a file too large) or the TOML reader's.
Result<ManifestDetails> read_package_details(const std::filesystem::path& package_dir);

}  // namespace quillmark::scanner
