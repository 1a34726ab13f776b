#pragma once

#include "util/error.hpp"

namespace quillmark::services {

// Rescans the workspace and copies each definition package's dependency list from
// the scan (packages the scan does not know keep theirs), then saves the definition,
// changed or not. Load and save errors are returned; scan failures stop.
Result<void> update_package_deps_in_config();

}  // namespace quillmark::services
