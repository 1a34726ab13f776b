/*
 * Parses manifest text once with parse_toml and walks the table to fill a ManifestDetails: the
 * package and lib names, where each `[dependencies]` key is written and its trimmed line, paths
 * and inherited keys from every dependency table (top level, then each `[target]` table), and the
 * root's `[workspace.dependencies]`. read_package_details only reads the file under a size cap and
 * passes the text on, so both entry points fail with the reader's or the TOML reader's error.
 */
#include "scanner/workspace/manifest_details.hpp"

#include <algorithm>
#include <array>

#include "scanner/workspace/toml_document.hpp"
#include "util/file.hpp"
#include "util/line_index.hpp"

namespace quillmark::scanner {

namespace {

// A linear search keeps first-seen order while dropping repeats; two tables both naming path
// "../core" leave one "../core" at the place of the first.
void add_once(std::vector<std::string>& list, std::string_view value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.emplace_back(value);
}

// Only table entries can carry `path` or `workspace`; a string entry like `serde = "1"` is
// skipped, and an absent table adds nothing.
void add_path_dependencies(const toml::table* table, ManifestDetails& details) {
  if (table == nullptr) return;
  for (const auto& [key, value] : *table) {
    const toml::table* entry = value.as_table();
    if (entry == nullptr) continue;
    if (const std::optional<std::string> path = (*entry)["path"].value<std::string>()) {
      add_once(details.path_dependencies, *path);
    }
    // value<bool>() is empty for an absent or non-boolean `workspace`, which compares unequal to
    // true, so only `workspace = true` counts.
    if ((*entry)["workspace"].value<bool>() == true) add_once(details.inherited_dependencies, key.str());
  }
}

// Cargo takes path dependencies of every kind into the workspace, target-specific ones too.
void add_all_path_dependencies(const toml::table& owner, ManifestDetails& details) {
  // Both the hyphen and underscore spellings are read; a manifest with both contributes paths from
  // each, and add_once drops repeats.
  constexpr std::array k_tables{"dependencies", "dev-dependencies", "dev_dependencies", "build-dependencies",
                                "build_dependencies"};
  for (const char* name : k_tables) add_path_dependencies(owner[name].as_table(), details);
}

// `[workspace.dependencies]`, whose entries members inherit with `workspace = true`.
void add_workspace_dependencies(const toml::table& document, ManifestDetails& details) {
  // Subscripting through a missing `workspace` gives an empty view whose as_table() is null, so a
  // manifest without the table returns here.
  const toml::table* table = document["workspace"]["dependencies"].as_table();
  if (table == nullptr) return;
  for (const auto& [key, value] : *table) {
    const toml::table* entry = value.as_table();
    if (entry == nullptr) continue;
    // `path` stays empty when the entry has no string path; `renamed` records only that a
    // `package` key exists, not its value.
    details.workspace_dependencies.emplace(
        std::string(key.str()), WorkspaceDependency{(*entry)["path"].value<std::string>(), entry->contains("package")});
  }
}

}  // namespace

Result<ManifestDetails> read_manifest_details(std::string_view toml_text) {
  // A syntax error returns here with parse_toml's message, before anything is filled.
  QM_TRY_ASSIGN(toml::table document, parse_toml(toml_text));

  // The index over the same text turns a key's 1-based line back into that line's text.
  util::LineIndex lines(toml_text);
  ManifestDetails details;
  details.package_name = document["package"]["name"].value<std::string>();
  details.lib_name = document["lib"]["name"].value<std::string>();
  if (const toml::table* dependencies = document["dependencies"].as_table()) {
    for (const auto& [key, value] : *dependencies) {
      const toml::source_position& at = key.source().begin;
      if (at.line == 0) continue;  // a key not read from this text cannot be placed
      const toml::table* entry = value.as_table();
      // A string entry is neither renamed nor inherited.
      const bool renamed = entry != nullptr && entry->contains("package");
      const bool inherited = entry != nullptr && (*entry)["workspace"].value<bool>() == true;
      details.dependencies.emplace(
          std::string(key.str()),
          DependencyDeclaration{at.line, at.column, std::string(util::trimmed(lines.line(at.line))), renamed,
                                inherited});
    }
  }
  // Top-level tables are read before target tables, so top-level paths come first in
  // path_dependencies.
  add_all_path_dependencies(document, details);
  if (const toml::table* targets = document["target"].as_table()) {
    for (const auto& [cfg, target] : *targets) {
      // A `target` value that is not a table is ignored.
      if (const toml::table* table = target.as_table()) add_all_path_dependencies(*table, details);
    }
  }
  add_workspace_dependencies(document, details);
  return details;
}

// A missing or oversized file returns the reader's error before any parsing.
Result<ManifestDetails> read_package_details(const std::filesystem::path& package_dir) {
  QM_TRY_ASSIGN(const std::string text, util::read_text_file(package_dir / "Cargo.toml", k_max_manifest_size));
  return read_manifest_details(text);
}

}  // namespace quillmark::scanner
