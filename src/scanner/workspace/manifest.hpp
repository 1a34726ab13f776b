#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "util/error.hpp"

// The records read from Cargo.toml files. Only the keys named here are read;
// everything else in a manifest is ignored.
namespace quillmark::scanner {

struct DetailedDependency {
  std::optional<std::string> path;
  std::optional<bool> workspace;
  bool operator==(const DetailedDependency&) const = default;
};

// A `[dependencies]` value: a version string, or a table.
using DependencyInfo = std::variant<std::string, DetailedDependency>;
using DependencyMap = std::unordered_map<std::string, DependencyInfo>;

struct Workspace {
  std::optional<std::vector<std::string>> members;
  std::optional<std::vector<std::string>> exclude;
  std::optional<std::vector<std::string>> default_members;
};

struct CargoRootManifest {
  std::optional<Workspace> workspace;
  std::optional<DependencyMap> dependencies;
};

struct Package {
  std::string name;
};

struct Manifest {
  Package package;
  std::optional<DependencyMap> dependencies;
};

// Map TOML text onto a record. The error text is the TOML reader's syntax error
// (with its line and column) or the mapping's cause, e.g. "missing field `package`".
Result<CargoRootManifest> parse_root_manifest(std::string_view toml_text);
Result<Manifest> parse_manifest(std::string_view toml_text);

// Reads and parses a manifest file. On failure writes "Failed to read {path}: {error}"
// or "Failed to parse {path}: {error}" to standard error and returns nothing. When
// `text` is given it receives the file's text, so that readers of more than the
// record need not read the file again.
std::optional<CargoRootManifest> read_root_manifest_file(const std::filesystem::path& path,
                                                         std::string* text = nullptr);
std::optional<Manifest> read_manifest_file(const std::filesystem::path& path, std::string* text = nullptr);

// The `package.name` string of a manifest file, read laxly: nothing else in the file is
// checked. None, and nothing written, when the file cannot be read or parsed or names
// no package.
std::optional<std::string> read_package_name(const std::filesystem::path& path);

}  // namespace quillmark::scanner
