#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Where a package's sources use other crates, for the evidence of a check: every `.rs`
// file of the package read once and tokenised once for all the names asked for, with
// a bound on each file and on the whole run.
namespace quillmark::scanner {

struct SourceLocation {
  std::string path;  // relative to the workspace directory, with `/`
  std::size_t line = 0;
  std::size_t column = 0;  // in Unicode scalar values
  std::string text;        // the line without surrounding blanks; a window of a long line
};

// Source files larger than this are passed over: evidence must not hold up a check.
inline constexpr std::size_t k_max_source_size = 16 * 1024 * 1024;
// What one run reads of sources in all, about 64 files at the limit above.
inline constexpr std::size_t k_max_source_bytes = 1024 * 1024 * 1024;

// The bytes of sources a run may still read, shared by every package it searches.
struct ReadBudget {
  std::size_t left = k_max_source_bytes;
  bool reached = false;  // some file was not searched because nothing was left
};

struct NameUses {
  std::vector<SourceLocation> listed;  // the first uses, by file path, then in source order
  std::size_t total = 0;
};

struct PackageUses {
  std::vector<NameUses> by_name;  // one per name asked for, in that order
  // The package invokes macros that neither the language nor the package itself defines
  // (derives, attributes, `name!` calls): code they expand to may use a crate by name.
  // Only looked for when some name has no use.
  bool invokes_outside_macros = false;
  // Files passed over because they hold more than `k_max_source_size` bytes, as `path`.
  std::vector<std::string> too_large;
  bool stopped = false;  // the run's budget ran out before every file was searched
};

// The `.rs` files of a package in path order: not in its `target` directory, not in a
// directory below it that holds a package of its own; links to directories are not
// followed, but `package_dir` itself and its `src` may be links.
std::vector<std::filesystem::path> rust_sources(const std::filesystem::path& package_dir);

// The uses of each of `crate_names` (names in code, `-` already `_`) in the sources of
// the package, at most `max_listed` listed per name. Never fails: a file that cannot be
// read, is no regular file or does not tokenise is left out, one too large is reported.
PackageUses find_package_uses(const std::filesystem::path& workspace_dir, const std::filesystem::path& package_dir,
                              std::span<const std::string> crate_names, std::size_t max_listed, ReadBudget& budget);

// `path` relative to `dir` with `/`, or as it is when it lies outside.
std::string relative_text(const std::filesystem::path& dir, const std::filesystem::path& path);

}  // namespace quillmark::scanner
