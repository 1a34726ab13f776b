/*
 * Builds a package's module dependency graph from its Rust sources: each `.rs` file under `src`
 * becomes a module named by its relative path, then each file's top-level `use` trees are
 * flattened into plain paths and resolved against those modules, adding an edge to the deepest
 * module a path names. All modules are registered before any `use` is resolved, so the order in
 * which files are read does not change the edges. It also finds a package's directory by the name
 * in its manifest.
 */
#include "scanner/package/extraction.hpp"

#include "rust_syntax/rust_syntax.hpp"
#include "scanner/workspace/manifest.hpp"
#include "util/file.hpp"
#include "util/file_system.hpp"
#include "util/utf8.hpp"
#include "util/walk.hpp"

namespace quillmark::scanner {

namespace {

// Bound on the walk depth when searching the workspace for a package's directory.
constexpr int k_package_search_depth = 6;

// Identifiers are compared without a raw prefix: module paths taken from file names
// never carry one, and `use crate::r#type::X;` means the module in `type.rs`.
std::string_view without_raw_prefix(std::string_view identifier) {
  return identifier.starts_with("r#") ? identifier.substr(2) : identifier;
}

// Splits "a::b::c" into a, b, c; input without "::" yields one segment, so the result is never
// empty (an empty module gives one empty segment).
std::vector<std::string_view> split_module_path(std::string_view module) {
  std::vector<std::string_view> segments;
  while (true) {
    const std::size_t separator = module.find("::");
    segments.push_back(module.substr(0, separator));
    if (separator == std::string_view::npos) return segments;
    module.remove_prefix(separator + 2);
  }
}

// Depth first: `prefix` holds the segments above `tree` and is restored before returning. Example:
// `a::{b, c::d as e, *}` yields [a, b] and [a, c, d].
void flatten_into(const rust_syntax::UseTree& tree, UsePath& prefix, std::vector<UsePath>& paths) {
  using Kind = rust_syntax::UseTree::Kind;
  switch (tree.kind) {
    case Kind::path:
      prefix.push_back(tree.identifier);
      for (const rust_syntax::UseTree& child : tree.children) flatten_into(child, prefix, paths);
      prefix.pop_back();
      break;
    case Kind::name:
    // A rename records the original identifier, not the alias, since the path must name what is
    // imported.
    case Kind::rename:
      paths.push_back(prefix);
      paths.back().push_back(tree.identifier);
      break;
    case Kind::glob:
      // A glob names no single item, so it adds no path.
      break;
    case Kind::group:
      for (const rust_syntax::UseTree& child : tree.children) flatten_into(child, prefix, paths);
      break;
  }
}

}  // namespace

std::optional<std::filesystem::path> locate_package_dir(const std::filesystem::path& workspace_root,
                                                        std::string_view package_name) {
  std::optional<std::filesystem::path> found;
  util::walk_directory(
      workspace_root, k_package_search_depth,
      [&](const util::WalkEntry& entry) {
        // Links to directories are never taken as the package directory.
        if (!entry.is_directory || entry.is_symlink) return util::WalkControl::go_on;
        if (read_package_name(entry.path / "Cargo.toml") != package_name) return util::WalkControl::go_on;
        found = entry.path;
        // The first match in walk order wins; no later directory with the same package name is
        // looked at.
        return util::WalkControl::stop;
      },
      [](const Error&) { return util::WalkControl::go_on; });
  return found;
}

// Example: `net/http.rs` gives "net::http", `net/mod.rs` gives "net", `lib.rs` gives "lib"; a
// top-level `mod.rs` keeps the name "mod" because no directory is left to stand for it. A path not
// ending in `.rs` gives none.
std::optional<std::string> module_path_of(const std::filesystem::path& relative_file) {
  std::vector<std::string> components;
  for (const std::filesystem::path& component : relative_file)
    components.push_back(util::to_valid_utf8(component.native()));
  if (components.empty()) return std::nullopt;
  std::string last = std::move(components.back());
  components.pop_back();
  if (!last.ends_with(".rs")) return std::nullopt;
  if (last != "mod.rs" || components.empty()) components.push_back(last.substr(0, last.size() - 3));
  std::string module;
  for (const std::string& component : components) {
    if (!module.empty()) module += "::";
    module += component;
  }
  return module;
}

std::vector<UsePath> flatten_use_tree(const rust_syntax::UseTree& tree) {
  std::vector<UsePath> paths;
  UsePath prefix;
  flatten_into(tree, prefix, paths);
  return paths;
}

std::optional<std::string> resolve_use_path(std::string_view module, const UsePath& path,
                                            graph::DependencyGraph& graph) {
  if (path.empty()) return std::nullopt;
  std::vector<std::string_view> rebased;
  const std::string_view first = path.front();
  // `self` and `super` start from the current module's segments; since split_module_path yields at
  // least one segment, `super` always has one to drop. `crate` starts from the root with no
  // segment.
  if (first == "super" || first == "self") {
    rebased = split_module_path(module);
    if (first == "super") rebased.pop_back();
  } else if (first != "crate") {
    rebased.push_back(without_raw_prefix(first));
  }
  for (std::size_t i = 1; i < path.size(); ++i) rebased.push_back(without_raw_prefix(path[i]));

  // The longest prefix that names a module wins. An empty rebased path (`use crate as x;`)
  // is the one empty candidate.
  std::string candidate;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < rebased.size(); ++i) {
    if (i > 0) candidate += "::";
    candidate += rebased[i];
    ends.push_back(candidate.size());
  }
  if (ends.empty()) ends.push_back(0);
  // Candidates are tried longest first. Example: in module "net::http", `use super::client::Conn`
  // rebases to net, client, Conn; if the graph holds "net::client" but not "net::client::Conn",
  // the edge goes from net::http to net::client.
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    const std::string_view prefix = std::string_view(candidate).substr(0, *end);
    if (graph.contains(prefix)) {
      graph::add_edge(graph, module, prefix);
      return std::string(prefix);
    }
  }
  return std::nullopt;
}

graph::DependencyGraph extract_module_graph(const std::filesystem::path& package_dir) {
  graph::DependencyGraph graph;
  const std::filesystem::path src = package_dir / "src";
  // Without a `src` directory the package has no modules and the graph is empty.
  if (!util::exists(src)) return graph;

  // Phase 1: every module first, so that resolution sees the complete set.
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  util::walk_directory(
      src, std::nullopt,
      [&](const util::WalkEntry& entry) {
        if (util::file_extension(entry.path.filename().native()) != "rs") return util::WalkControl::go_on;
        const std::optional<std::string> module = module_path_of(entry.path.lexically_relative(src));
        if (!module) return util::WalkControl::go_on;
        graph.try_emplace(*module);
        files.emplace_back(*module, entry.path);
        return util::WalkControl::go_on;
      },
      [](const Error&) { return util::WalkControl::go_on; });

  // Phase 2: the top-level `use` declarations of each file.
  for (const auto& [module, file] : files) {
    const auto text = util::read_text_file(file);
    // A file that cannot be read or parsed keeps its module node but adds no edges from it.
    if (!text) continue;
    const auto items = rust_syntax::parse_file(*text);
    if (!items) continue;
    for (const rust_syntax::Item& item : *items) {
      if (item.kind != rust_syntax::ItemKind::use) continue;
      for (const UsePath& path : flatten_use_tree(item.use_tree)) resolve_use_path(module, path, graph);
    }
  }
  return graph;
}

}  // namespace quillmark::scanner
