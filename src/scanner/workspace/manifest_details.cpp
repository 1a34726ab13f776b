#include "scanner/workspace/manifest_details.hpp"

#include <algorithm>
#include <array>

#include <fmt/core.h>
#include <toml++/toml.h>

#include "util/file.hpp"

namespace quillmark::scanner {

namespace {

// The line numbered `number` (1-based), without surrounding blanks and line break.
std::string line_text(std::string_view text, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t line = 1; line < number; ++line) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
  return std::string(line);
}

void add_path_dependencies(const toml::table* table, std::vector<std::string>& paths) {
  if (table == nullptr) return;
  for (const auto& [key, value] : *table) {
    const toml::table* entry = value.as_table();
    if (entry == nullptr) continue;
    const std::optional<std::string> path = (*entry)["path"].value<std::string>();
    if (path && std::find(paths.begin(), paths.end(), *path) == paths.end()) paths.push_back(*path);
  }
}

// Cargo takes path dependencies of every kind into the workspace, target-specific ones too.
void add_all_path_dependencies(const toml::table& owner, std::vector<std::string>& paths) {
  constexpr std::array k_tables{"dependencies", "dev-dependencies", "dev_dependencies", "build-dependencies",
                                "build_dependencies"};
  for (const char* name : k_tables) add_path_dependencies(owner[name].as_table(), paths);
}

}  // namespace

Result<ManifestDetails> read_manifest_details(std::string_view toml_text) {
  toml::table document;
  try {
    document = toml::parse(toml_text);
  } catch (const toml::parse_error& error) {
    const toml::source_position& at = error.source().begin;
    return make_error(fmt::format("{} at line {} column {}", error.description(), at.line, at.column));
  }

  ManifestDetails details;
  details.package_name = document["package"]["name"].value<std::string>();
  details.lib_name = document["lib"]["name"].value<std::string>();
  if (const toml::table* dependencies = document["dependencies"].as_table()) {
    for (const auto& [key, value] : *dependencies) {
      const toml::source_position& at = key.source().begin;
      if (at.line == 0) continue;  // a key not read from this text cannot be placed
      const toml::table* entry = value.as_table();
      details.dependencies.emplace(std::string(key.str()),
                                   DependencyDeclaration{at.line, at.column, line_text(toml_text, at.line),
                                                         entry != nullptr && entry->contains("package")});
    }
  }
  add_all_path_dependencies(document, details.path_dependencies);
  if (const toml::table* targets = document["target"].as_table()) {
    for (const auto& [cfg, target] : *targets) {
      if (const toml::table* table = target.as_table()) add_all_path_dependencies(*table, details.path_dependencies);
    }
  }
  return details;
}

std::optional<ManifestDetails> read_package_details(const std::filesystem::path& package_dir) {
  const auto text = util::read_text_file(package_dir / "Cargo.toml");
  if (!text) return std::nullopt;
  auto details = read_manifest_details(*text);
  if (!details) return std::nullopt;
  return std::move(*details);
}

}  // namespace quillmark::scanner
