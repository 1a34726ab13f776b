#pragma once

#include <filesystem>

#include "persistence/config.hpp"
#include "util/error.hpp"

namespace quillmark::services {

// Rescans the workspace and copies each definition package's dependency list from
// the scan (packages the scan does not know keep theirs), then saves the definition,
// changed or not. Load and save errors are returned; scan failures stop.
Result<void> update_package_deps_in_config(const std::filesystem::path& workspace_dir);

// The same sync for a caller that holds the definition lock and goes on with the
// definition: returns it as saved.
Result<persistence::ArchitectureConfig> sync_package_deps(const std::filesystem::path& workspace_dir);

}  // namespace quillmark::services
