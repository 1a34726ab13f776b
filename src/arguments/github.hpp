#pragma once

#include <string>
#include <string_view>

#include "arguments/check_outcome.hpp"

// What a check tells a GitHub Actions run: workflow commands, which the runner reads
// from standard error as well as standard output, and the step summary.
namespace quillmark::arguments {

// The runner keeps at most ten annotations of a kind per step: nine findings and
// one notice that says how many more there are.
inline constexpr std::size_t k_max_annotations = 9;

// Text as a workflow command's data: `%`, CR and LF encoded as the runner decodes them,
// then shown terminal-safe.
std::string command_data(std::string_view text);
// Text as a workflow command's property value: also `:` and `,`.
std::string command_property(std::string_view text);

// The annotation lines: an error at the manifest line for each reported violation
// and each stale baseline entry (nine at most, then a notice with the number left
// out), a warning for each definition warning (nine at most, then a notice).
std::string github_commands(const CheckOutcome& outcome);

// The Markdown summary of the check: the result, a table of the reported violations
// with their locations, the accepted count, stale entries, warnings and the
// layers-only diagram.
std::string step_summary(const CheckOutcome& outcome);

}  // namespace quillmark::arguments
