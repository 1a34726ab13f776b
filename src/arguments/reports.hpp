#pragma once

#include <string>
#include <string_view>

#include "arguments/check_outcome.hpp"

// The report files a check writes for CI services. Every text from the workspace or
// the definition is shown terminal-safe inside them (so a name reads the same as on
// the terminal, and bytes that are not UTF-8 cannot make a report unreadable);
// SARIF's URIs percent-encode the path's bytes instead, so that they still name the file.
namespace quillmark::arguments {

// SARIF 2.1.0: one run, the rules by stable id, a result per reported and per accepted
// violation at its manifest line with the uses as related locations, the accepted ones
// suppressed with their reason, stale baseline entries and definition warnings; URIs
// relative to the repository root.
std::string sarif_report(const CheckOutcome& outcome, std::string_view tool_version);

// JUnit XML: one test case per judged package with a failure per reported violation,
// and one for the baseline with a failure per stale entry.
std::string junit_report(const CheckOutcome& outcome);

// GitLab Code Quality: an issue per reported violation, stale entry and warning, each
// with a fingerprint no other finding of the run shares.
std::string code_quality_report(const CheckOutcome& outcome);

}  // namespace quillmark::arguments
