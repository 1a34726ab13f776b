#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arguments/check_outcome.hpp"
#include "persistence/config.hpp"
#include "services/workspace/evidence.hpp"

// The explanations `validate` adds for a person after its result: the definition's
// problems and each violation's evidence, on standard error only.
namespace quillmark::arguments {

enum class ExplainMode { automatic, always, never, github };

// QUILLMARK_EXPLAIN, in any case: "auto" (also unset or empty), "always", "never",
// "github". Errors: the warning line for any other value, which counts as "auto".
Result<ExplainMode> explain_mode(const char* value);

// auto acts as github inside a GitHub Actions run (`GITHUB_ACTIONS` is "true").
ExplainMode effective_mode(ExplainMode mode, const char* github_actions);

// auto explains when standard error is a terminal, so that scripts reading it through
// a pipe see exactly the specified text.
bool should_explain(ExplainMode mode, bool stderr_is_terminal);

inline constexpr std::size_t k_uses_per_violation = 5;

// The warning lines, then one block per violation:
//   note: a -> b
//     --> path:line:column  text     (the manifest line, then at most five uses)
//     ... and 4 more uses            or  = no use of `b` found: … (why, see `no_use_line`)
// then one note for each source file passed over as too large, and one when the run's
// reading bound was reached.
std::string format_explanations(std::span<const std::string> warnings,
                                std::span<const services::ViolationEvidence> evidence);

// Writes `text` to standard error after flushing standard output. A failed write (no
// reader) is ignored, never a SIGPIPE: the result and its status are already decided.
void write_to_stderr(std::string_view text);

// Writes the explanations of a finished validation to standard error: the definition's
// warnings, then the baseline's notes, then the evidence of the reported violations.
void write_explanations(const CheckOutcome& outcome);

}  // namespace quillmark::arguments
