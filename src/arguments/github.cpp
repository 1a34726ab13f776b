/*
 * Renders a CheckOutcome for GitHub Actions: workflow command lines that annotate files, and a
 * Markdown step summary. Command text goes through command_escaped, where property values also
 * escape ':' and ','; summary text goes through markdown_text. Annotations are capped per kind at
 * k_max_annotations. Violations and stale baseline entries share one error budget, and anything
 * left out is counted in a notice. The summary table lists at most 100 violations.
 */
#include "arguments/github.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "services/workspace/layer_diagram.hpp"
#include "util/terminal_safe.hpp"

namespace quillmark::arguments {

namespace {

// Characters are escaped one at a time, so a "%25" already written is never escaped again. As a
// property, "a:b,c%" becomes "a%3Ab%2Cc%25"; as data it becomes "a:b,c%25".
std::string command_escaped(std::string_view text, bool property) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      case ':':
        out += property ? "%3A" : ":";
        break;
      case ',':
        out += property ? "%2C" : ",";
        break;
      default:
        out += c;
    }
  }
  // After the runner's own encoding, so that what is left (ESC, bidirectional
  // controls, bytes that are not UTF-8) is shown in the log and never acted on.
  return util::terminal_safe(out);
}

// A warning line without its "warning: " or "note: " lead: the annotation says which it is.
std::string_view without_lead(std::string_view line) {
  // At most one lead is removed, the first that matches.
  for (const std::string_view lead : {std::string_view("warning: "), std::string_view("note: ")}) {
    if (line.starts_with(lead)) return line.substr(lead.size());
  }
  return line;
}

// A table cell or list item: shown terminal-safe, then every character that Markdown
// or HTML could read as markup written as a character reference.
std::string markdown_text(std::string_view text) {
  std::string out;
  // Made terminal-safe first so that the references written below reach the output unchanged. For
  // example, '|' becomes "&#124;" and cannot split a table cell, while a tab becomes a space.
  for (const char c : util::terminal_safe(text)) {
    switch (c) {
      case '\\':
      case '`':
      case '*':
      case '_':
      case '{':
      case '}':
      case '[':
      case ']':
      case '<':
      case '>':
      case '(':
      case ')':
      case '#':
      case '+':
      case '!':
      case '|':
      case '~':
      case '&':
      case '$':
      case '@':
      case ':':
        out += fmt::format("&#{};", static_cast<int>(c));
        break;
      case '\t':
        out += ' ';
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The most violations the summary table lists.
inline constexpr std::size_t k_summary_rows = 100;

}  // namespace

std::string command_data(std::string_view text) { return command_escaped(text, false); }

std::string command_property(std::string_view text) { return command_escaped(text, true); }

// Errors are counted across violations and stale entries together: once k_max_annotations are
// written, every later one only adds to left_out.
std::string github_commands(const CheckOutcome& outcome) {
  std::string text;
  std::size_t errors = 0;
  std::size_t left_out = 0;
  for (const Finding& finding : outcome.reported) {
    if (errors == k_max_annotations) {
      ++left_out;
      continue;
    }
    ++errors;
    // The manifest is absolute and the line is the declaring line, or 1 when it could not be
    // found; the title is fixed.
    text +=
        fmt::format("::error file={},line={},title={}::{}\n", command_property(finding.manifest.native()), finding.line,
                    command_property("Architecture rule"), command_data(violation_message(finding.evidence.violation)));
  }
  const std::filesystem::path baseline = outcome.workspace_dir / k_baseline_file;
  for (const persistence::AcceptedViolation& entry : outcome.stale) {
    if (errors == k_max_annotations) {
      ++left_out;
      continue;
    }
    ++errors;
    text += fmt::format("::error file={},line=1,title={}::{}\n", command_property(baseline.native()),
                        command_property("Accepted violation"), command_data(stale_message(entry)));
  }
  // A single notice counts every error left out, whichever kind it was.
  if (left_out > 0) {
    text += fmt::format("::notice::{}\n",
                        command_data(fmt::format("{} more architecture {} not annotated; the log lists every one",
                                                 left_out, left_out == 1 ? "error is" : "errors are")));
  }
  const std::vector<WarningLine> lines = warning_lines(outcome);
  // Warnings have their own cap, separate from the error budget.
  const std::size_t warnings = std::min(lines.size(), k_max_annotations);
  for (std::size_t i = 0; i < warnings; ++i) {
    const std::filesystem::path file = outcome.workspace_dir / lines[i].file;
    text += fmt::format("::warning file={},line=1,title={}::{}\n", command_property(file.native()),
                        command_property("Architecture definition"), command_data(without_lead(lines[i].text)));
  }
  if (lines.size() > warnings) {
    const std::size_t more = lines.size() - warnings;
    text += fmt::format("::notice::{}\n",
                        command_data(fmt::format("{} more definition {} not annotated; the log lists every one", more,
                                                 more == 1 ? "warning is" : "warnings are")));
  }
  return text;
}

std::string step_summary(const CheckOutcome& outcome) {
  std::string text = "## Architecture check\n\n";
  const std::size_t violations = outcome.reported.size();
  // The header states one of three outcomes: clean, stale entries only, or the number of
  // violations.
  if (violations == 0 && outcome.stale.empty()) {
    text += "\u2705 No rule violations found.\n";
  } else if (violations == 0) {
    text += "\u274C No rule violations found, but the baseline lists violations that no longer occur.\n";
  } else {
    text += fmt::format("\u274C {} rule {} found.\n", violations, violations == 1 ? "violation" : "violations");
  }
  if (violations > 0) {
    text += "\n| From | Layer | To | Layer | Declared at |\n| --- | --- | --- | --- | --- |\n";
    // For example, 130 violations list 100 rows, then "… and 30 more".
    const std::size_t rows = std::min(violations, k_summary_rows);
    for (std::size_t i = 0; i < rows; ++i) {
      const Finding& finding = outcome.reported[i];
      const persistence::RuleViolation& violation = finding.evidence.violation;
      text += fmt::format(
          "| {} | {} | {} | {} | {} |\n", markdown_text(violation.from_package), markdown_text(violation.from_layer),
          markdown_text(violation.to_package), markdown_text(violation.to_layer),
          markdown_text(fmt::format("{}:{}", repository_relative(outcome, finding.manifest), finding.line)));
    }
    if (violations > rows) text += fmt::format("\n… and {} more; the log lists every one.\n", violations - rows);
  }
  // Accepted violations are only counted here, never listed.
  if (!outcome.accepted.empty()) {
    text += fmt::format("\n{} accepted {} not reported ({}).\n", outcome.accepted.size(),
                        outcome.accepted.size() == 1 ? "violation is" : "violations are", k_baseline_file);
  }
  if (!outcome.stale.empty()) {
    text += "\n### Accepted violations that no longer occur\n\n";
    for (const persistence::AcceptedViolation& entry : outcome.stale)
      text += fmt::format("- {}\n", markdown_text(stale_message(entry)));
  }
  if (const std::vector<WarningLine> lines = warning_lines(outcome); !lines.empty()) {
    text += "\n### Warnings\n\n";
    for (const WarningLine& line : lines) text += fmt::format("- {}\n", markdown_text(line.text));
  }
  // A diagram is added only when the definition has layers, wrapped in a mermaid code block.
  if (!outcome.config.layers.empty()) {
    text += fmt::format("\n### Layers\n\n```mermaid\n{}\n```\n", services::layer_view_text(outcome.config, "red"));
  }
  return text;
}

}  // namespace quillmark::arguments
