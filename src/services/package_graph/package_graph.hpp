#pragma once

#include <filesystem>

#include "services/package_graph/cytoscape.hpp"
#include "services/package_graph/unoviz.hpp"

namespace quillmark::services {

struct PackageGraph {
  GraphJson grouped;
  CytoscapeElements elements;
};

// Both drawing documents of a package's module graph. Never fails: a package without
// modules gives empty documents.
PackageGraph build_package_graph(const std::filesystem::path& package_dir);

}  // namespace quillmark::services
