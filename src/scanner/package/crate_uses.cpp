#include "scanner/package/crate_uses.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "rust_syntax/rust_syntax.hpp"
#include "util/file.hpp"
#include "util/file_system.hpp"
#include "util/line_index.hpp"
#include "util/walk.hpp"

namespace quillmark::scanner {

namespace {

// The package's macros, gathered over its files: those it invokes and those it defines.
struct MacroNames {
  std::unordered_set<std::string> invoked;
  std::unordered_set<std::string> defined;

  void add(const rust_syntax::CrateUses& found) {
    invoked.insert(found.invoked_macros.begin(), found.invoked_macros.end());
    defined.insert(found.defined_macros.begin(), found.defined_macros.end());
  }
  bool any_outside() const {
    return std::any_of(invoked.begin(), invoked.end(),
                       [&](const std::string& name) { return !defined.contains(name); });
  }
};

// One package's search: files in path order, each read and tokenised at most once.
class UseSearch {
 public:
  UseSearch(const std::filesystem::path& workspace_dir, std::span<const std::string> names, std::size_t max_listed,
            ReadBudget& budget)
      : m_dir(workspace_dir), m_names(names), m_max_listed(max_listed), m_budget(budget) {
    m_result.by_name.resize(names.size());
  }

  // Reads the file, unless the run's budget is spent; none when it is not searched.
  std::optional<std::string> read(const std::filesystem::path& path) {
    if (m_budget.left == 0) {
      m_budget.reached = true;
      m_result.stopped = true;
      return std::nullopt;
    }
    auto text = util::read_text_file(path, k_max_source_size);
    if (!text) {
      if (util::is_too_large(text.error())) {
        m_budget.left -= std::min(m_budget.left, k_max_source_size);
        m_result.too_large.push_back(relative_text(m_dir, path));
      }
      return std::nullopt;
    }
    m_budget.left -= std::min(m_budget.left, text->size());
    return std::move(*text);
  }

  // Searches one file for the names it spells out; `macros_too` has it tokenised for
  // its macros even when it spells out none.
  void search(const std::filesystem::path& path, const std::string& source, bool macros_too) {
    // Every use spells its name out: the other names need no look, and most files none.
    std::vector<std::string> present;
    std::vector<std::size_t> index_of;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
      if (source.find(m_names[i]) == std::string::npos) continue;
      present.push_back(m_names[i]);
      index_of.push_back(i);
    }
    if (present.empty() && !macros_too) return;
    const auto found = rust_syntax::find_crate_uses(source, present);
    if (!found) return;
    m_macros.add(*found);
    if (found->uses.empty()) return;
    util::LineIndex lines(source);
    const std::string relative = relative_text(m_dir, path);
    for (const rust_syntax::CrateUse& use : found->uses) {
      NameUses& uses = m_result.by_name[index_of[use.name]];
      if (uses.listed.size() < m_max_listed) {
        const std::string text = util::line_excerpt(lines.line(use.position.line), use.position.column);
        uses.listed.push_back({relative, use.position.line, use.position.column, text});
      }
      ++uses.total;
    }
  }

  bool some_name_unused() const {
    return std::any_of(m_result.by_name.begin(), m_result.by_name.end(),
                       [](const NameUses& u) { return u.total == 0; });
  }
  bool outside_macros() const { return m_macros.any_outside(); }

  PackageUses take() {
    m_result.invokes_outside_macros = m_macros.any_outside();
    return std::move(m_result);
  }

 private:
  const std::filesystem::path& m_dir;
  std::span<const std::string> m_names;
  std::size_t m_max_listed;
  ReadBudget& m_budget;
  MacroNames m_macros;
  PackageUses m_result;
};

// Whether the text can hold a macro call, a derive or an attribute at all.
bool may_invoke_macros(std::string_view source) {
  return source.find('!') != std::string_view::npos || source.find("#[") != std::string_view::npos;
}

}  // namespace

std::string relative_text(const std::filesystem::path& dir, const std::filesystem::path& path) {
  const std::filesystem::path relative = path.lexically_relative(dir);
  if (relative.empty() || *relative.begin() == "..") return path.generic_string();
  return relative.generic_string();
}

std::vector<std::filesystem::path> rust_sources(const std::filesystem::path& package_dir) {
  std::vector<std::filesystem::path> sources;
  bool src_is_link = false;
  const auto visit = [&](const util::WalkEntry& entry) {
    if (entry.depth == 0) return util::WalkControl::go_on;
    // The package graph reads `src` through a link: so does the search.
    if (entry.depth == 1 && entry.is_symlink && entry.path.filename() == "src" && util::is_directory(entry.path)) {
      src_is_link = true;
    }
    if (entry.is_directory) {
      if (entry.depth == 1 && entry.path.filename() == "target") return util::WalkControl::skip;
      if (util::file_type(entry.path / "Cargo.toml", util::Links::not_followed)) return util::WalkControl::skip;
      return util::WalkControl::go_on;
    }
    if (entry.path.extension() == ".rs") sources.push_back(entry.path);
    return util::WalkControl::go_on;
  };
  const auto go_on = [](const Error&) { return util::WalkControl::go_on; };
  util::walk_directory(package_dir, std::nullopt, visit, go_on);
  if (src_is_link) {
    util::walk_directory(
        package_dir / "src", std::nullopt,
        [&](const util::WalkEntry& entry) {
          return entry.depth == 0 ? util::WalkControl::go_on
                                  : visit({entry.path, entry.depth + 1, entry.is_directory, entry.is_symlink});
        },
        go_on);
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

PackageUses find_package_uses(const std::filesystem::path& workspace_dir, const std::filesystem::path& package_dir,
                              std::span<const std::string> crate_names, std::size_t max_listed, ReadBudget& budget) {
  UseSearch search(workspace_dir, crate_names, max_listed, budget);
  const std::vector<std::filesystem::path> sources = rust_sources(package_dir);
  // Files that spell out no name are tokenised only when a name has no use, and then
  // only until an outside macro shows up: what the hint for an unused crate needs.
  std::vector<const std::filesystem::path*> unsearched;
  for (const std::filesystem::path& path : sources) {
    const std::optional<std::string> source = search.read(path);
    if (!source) continue;
    const bool spells_a_name = std::any_of(crate_names.begin(), crate_names.end(), [&](const std::string& name) {
      return source->find(name) != std::string::npos;
    });
    if (spells_a_name) {
      search.search(path, *source, true);
    } else if (may_invoke_macros(*source)) {
      unsearched.push_back(&path);
    }
  }
  if (search.some_name_unused()) {
    for (const std::filesystem::path* path : unsearched) {
      if (search.outside_macros()) break;
      const std::optional<std::string> source = search.read(*path);
      if (source) search.search(*path, *source, true);
    }
  }
  return search.take();
}

}  // namespace quillmark::scanner
