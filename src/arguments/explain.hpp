#pragma once

#include <span>
#include <string>
#include <string_view>

#include "services/workspace/explanations.hpp"

// The explanations `validate` adds for a person after its result: the definition's
// problems and each violation's evidence, on standard error only.
namespace quillmark::arguments {

enum class ExplainMode { automatic, always, never };

// QUILLMARK_EXPLAIN, in any case: "auto" (also unset or empty), "always", "never".
// Errors: the warning line for any other value, which counts as "auto".
Result<ExplainMode> explain_mode(const char* value);

// auto explains when standard error is a terminal, so that scripts reading it through
// a pipe see exactly the specified text.
bool should_explain(ExplainMode mode, bool stderr_is_terminal);

inline constexpr std::size_t k_uses_per_violation = 5;

// The warning lines, then one block per violation:
//   note: a -> b
//     --> path:line:column  text     (the manifest line, then at most five uses)
//     ... and 4 more uses            or  = no use of `b` found: the dependency looks unused
std::string format_explanations(const services::Explanations& explanations);

// Writes `text` to standard error after flushing standard output. A failed write (no
// reader) is ignored, never a SIGPIPE.
void write_to_stderr(std::string_view text);

// Writes the explanations of a finished validation run to standard error: the
// definition's warnings, then `notes` (the baseline's), then the evidence of
// `violations` (the reported ones). Never fails and never stops: whatever cannot be
// found is left out.
void write_explanations(const services::ValidationRun& run, std::span<const persistence::RuleViolation> violations,
                        std::span<const std::string> notes = {});

}  // namespace quillmark::arguments
