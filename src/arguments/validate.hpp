#pragma once

#include <optional>
#include <string>

namespace quillmark::arguments {

// The `validate` command on the workspace that the `-d` value `directory` names:
// sends its usage event, runs one validation and prints the result, judged by the
// baseline when there is one (QUILLMARK_BASELINE may first record or prune it).
// Returns the exit status: 0 no violations reported, 1 violations reported or
// stale baseline entries, 2 the validation could not run. Stops propagate to the caller.
int run_validate(const std::optional<std::string>& directory);

}  // namespace quillmark::arguments
