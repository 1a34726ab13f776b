#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/dependency_graph.hpp"

namespace quillmark::rust_syntax {
struct UseTree;
}

// The modules of one package (its `.rs` files below `src`) and the dependencies
// between them read from their top-level `use` declarations.
namespace quillmark::scanner {

// The directory, at most six levels below `workspace_root` (the root first), whose
// Cargo.toml names the package `package_name`; the first in walk order wins.
// Manifests that cannot be read or parsed are passed over.
std::optional<std::filesystem::path> locate_package_dir(const std::filesystem::path& workspace_root,
                                                        std::string_view package_name);

// Module path -> the module paths it uses. Never fails: a missing `src` gives an empty
// graph, and a file that cannot be read or parsed keeps its key without dependencies.
graph::DependencyGraph extract_module_graph(const std::filesystem::path& package_dir);

using UsePath = std::vector<std::string>;

// Every path from the top of the tree down to a name or rename; globs give nothing.
std::vector<UsePath> flatten_use_tree(const rust_syntax::UseTree& tree);

// Rebases the path on `crate`, `self` or `super` for `module`, then adds an edge from
// `module` to the longest prefix that is a module. Returns that module, if any.
std::optional<std::string> resolve_use_path(std::string_view module, const UsePath& path,
                                            graph::DependencyGraph& graph);

// The module path of a file given by its path below `src` ("a/b.rs" -> "a::b",
// "a/mod.rs" -> "a"); none when the last component does not end in ".rs".
std::optional<std::string> module_path_of(const std::filesystem::path& relative_file);

}  // namespace quillmark::scanner
