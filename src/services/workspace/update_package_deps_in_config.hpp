#pragma once

#include <filesystem>
#include <span>

#include "persistence/config.hpp"
#include "scanner/workspace/nested.hpp"
#include "util/error.hpp"

namespace quillmark::services {

// Copies each definition package's dependency list from the package graph of the
// scanned `members` (packages the scan does not know keep theirs), then saves the
// definition, changed or not. The caller holds the definition lock. Errors: the save's.
Result<void> sync_package_deps(const std::filesystem::path& workspace_dir, persistence::ArchitectureConfig& config,
                               std::span<const scanner::DiscoveredPackage> members);

}  // namespace quillmark::services
