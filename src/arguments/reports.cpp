/*
 * Builds three CI report texts from one CheckOutcome: a SARIF 2.1.0 log, a JUnit XML document and
 * a GitLab Code Quality JSON array. The SARIF and Code Quality reports are written through a
 * JsonWriter by paired start and end calls that must stay balanced. Each of those two reports
 * keeps one RepeatCounter across all of its findings, so the fingerprints depend on the order in
 * which findings are visited. Workspace text passes through terminal_safe before output, while
 * SARIF URIs percent-encode the raw path bytes. JUnit is assembled as plain text with fmt and
 * escaped by xml_text.
 */
#include "arguments/reports.hpp"

#include <map>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "util/json_writer.hpp"
#include "util/terminal_safe.hpp"

namespace quillmark::arguments {

namespace {

// Used for every text that comes from the workspace or the definition; the fixed rule strings in
// sarif_rule are written without this step.
void text_member(util::JsonWriter& writer, std::string_view key, std::string_view value) {
  writer.key(key);
  writer.string(util::terminal_safe(value));
}

void message_member(util::JsonWriter& writer, std::string_view text) {
  writer.key("message");
  writer.start_object();
  text_member(writer, "text", text);
  writer.end_object();
}

// Every byte but the unreserved characters and `/` percent-encoded: the URI names the
// file even when its name holds blanks, `%`, `#`, controls or bytes that are not UTF-8.
std::string uri_path(std::string_view path) {
  std::string out;
  for (const char c : path) {
    // The cast to unsigned makes bytes at or above 0x80 fall outside every range, so they are
    // always encoded; for example, 0xE9 becomes "%E9".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      out += c;
    } else {
      // `{:02X}` always gives two uppercase hex digits, so a blank becomes "%20" and `#` becomes
      // "%23".
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

std::string file_uri(const std::filesystem::path& absolute) {
  std::string path = uri_path(absolute.generic_string());
  if (!path.ends_with('/')) path += '/';
  return "file://" + path;
}

void artifact_location(util::JsonWriter& writer, const CheckOutcome& outcome, const std::filesystem::path& absolute) {
  writer.key("artifactLocation");
  writer.start_object();
  const std::string relative = repository_relative(outcome, absolute);
  // When repository_relative gives an absolute path, the URI stands alone as a file URI with no
  // base id. A relative one is resolved against %SRCROOT%, which sarif_report sets to the
  // repository root.
  if (std::filesystem::path(relative).is_absolute()) {
    writer.key("uri");
    writer.string("file://" + uri_path(relative));
  } else {
    writer.key("uri");
    writer.string(uri_path(relative));
    writer.key("uriBaseId");
    writer.string("%SRCROOT%");
  }
  writer.end_object();
}

void physical_location(util::JsonWriter& writer, const CheckOutcome& outcome, const std::filesystem::path& absolute,
                       std::size_t line, std::size_t column) {
  writer.key("physicalLocation");
  writer.start_object();
  artifact_location(writer, outcome, absolute);
  writer.key("region");
  writer.start_object();
  writer.key("startLine");
  // SARIF counts lines and columns from 1, so a 0 is written as 1 to keep the region valid.
  writer.unsigned_integer(std::max<std::size_t>(line, 1));
  writer.key("startColumn");
  writer.unsigned_integer(std::max<std::size_t>(column, 1));
  writer.end_object();
  writer.end_object();
}

// Writes one entry of tool.driver.rules. The order in which sarif_report calls this fixes the
// ruleIndex values that results use: 0 for a violation, 1 for a stale entry, 2 for a warning.
void sarif_rule(util::JsonWriter& writer, std::string_view id, std::string_view name, std::string_view description,
                std::string_view level) {
  writer.start_object();
  writer.key("id");
  writer.string(id);
  writer.key("name");
  writer.string(name);
  writer.key("shortDescription");
  writer.start_object();
  writer.key("text");
  writer.string(description);
  writer.end_object();
  writer.key("defaultConfiguration");
  writer.start_object();
  writer.key("level");
  writer.string(level);
  writer.end_object();
  writer.end_object();
}

// Counts the repeats of one finding, so that a dependency declared twice still gets
// two fingerprints of its own.
class RepeatCounter {
 public:
  // Each part is prefixed with its length, so different keys never join to the same string:
  // {"ab","c"} gives "r\n2:ab\n1:c", while {"a","bc"} gives "r\n1:a\n2:bc". The result is how many
  // times this exact rule and key were seen before.
  std::size_t next(std::string_view rule, std::span<const std::string_view> key) {
    std::string joined(rule);
    for (const std::string_view part : key) joined += fmt::format("\n{}:{}", part.size(), part);
    // Post-increment returns the count before this call, so the first occurrence gets 0 and a
    // repeat gets 1.
    return m_seen[joined]++;
  }

 private:
  std::unordered_map<std::string, std::size_t> m_seen;
};

// Leaves the result object open; the caller adds locations and a fingerprint, then closes the
// object with end_object.
void sarif_result_start(util::JsonWriter& writer, std::string_view rule, std::size_t rule_index, std::string_view level,
                        std::string_view message) {
  writer.start_object();
  writer.key("ruleId");
  writer.string(rule);
  writer.key("ruleIndex");
  writer.unsigned_integer(rule_index);
  writer.key("level");
  writer.string(level);
  message_member(writer, message);
}

void sarif_fingerprint(util::JsonWriter& writer, const std::string& fingerprint) {
  writer.key("partialFingerprints");
  writer.start_object();
  writer.key("architectureFinding/v1");
  writer.string(fingerprint);
  writer.end_object();
}

void sarif_violation(util::JsonWriter& writer, const CheckOutcome& outcome, const Finding& finding,
                     RepeatCounter& repeats, bool accepted) {
  const persistence::RuleViolation& violation = finding.evidence.violation;
  // Rule index 0 matches the first rule that sarif_report lists.
  sarif_result_start(writer, k_violation_rule, 0, "error", violation_message(violation));
  writer.key("locations");
  writer.start_array();
  writer.start_object();
  physical_location(writer, outcome, finding.manifest, finding.line, finding.column);
  writer.end_object();
  writer.end_array();
  if (!finding.evidence.uses.empty()) {
    writer.key("relatedLocations");
    writer.start_array();
    // Related location ids start at 1 and follow the order of the uses.
    for (std::size_t i = 0; i < finding.evidence.uses.size(); ++i) {
      const services::SourceLocation& use = finding.evidence.uses[i];
      writer.start_object();
      writer.key("id");
      writer.unsigned_integer(i + 1);
      // Use paths go through absolute_in_workspace first, so they become repository-relative in
      // the same way as the manifest path.
      physical_location(writer, outcome, absolute_in_workspace(outcome, use.path), use.line, use.column);
      message_member(writer, fmt::format("use of `{}`: {}", finding.evidence.crate_name, use.text));
      writer.end_object();
    }
    writer.end_array();
  }
  // The fingerprint key is the package pair. Two findings for the same pair get repeat numbers 0
  // and 1 in visiting order, so they get distinct fingerprints.
  const std::string_view key[] = {violation.from_package, violation.to_package};
  sarif_fingerprint(writer, finding_fingerprint(k_violation_rule, key, repeats.next(k_violation_rule, key)));
  // Accepted violations stay in the log, marked with an external, accepted suppression that
  // carries the baseline reason.
  if (accepted) {
    writer.key("suppressions");
    writer.start_array();
    writer.start_object();
    writer.key("kind");
    writer.string("external");
    writer.key("status");
    writer.string("accepted");
    text_member(writer, "justification", finding.reason);
    writer.end_object();
    writer.end_array();
  }
  writer.end_object();
}

void sarif_file_result(util::JsonWriter& writer, const CheckOutcome& outcome, std::string_view rule,
                       std::size_t rule_index, std::string_view level, std::string_view message, std::string_view file,
                       std::span<const std::string_view> key, RepeatCounter& repeats) {
  sarif_result_start(writer, rule, rule_index, level, message);
  writer.key("locations");
  writer.start_array();
  writer.start_object();
  physical_location(writer, outcome, outcome.workspace_dir / file, 1, 1);
  writer.end_object();
  writer.end_array();
  sarif_fingerprint(writer, finding_fingerprint(rule, key, repeats.next(rule, key)));
  writer.end_object();
}

// Escapes all five XML special characters, so the result is valid both in element content and in
// quoted attributes; for example, "a<b" becomes "a&lt;b". Escaping runs on the terminal-safe text.
std::string xml_text(std::string_view text) {
  std::string out;
  for (const char c : util::terminal_safe(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        // Attribute values turn a raw tab into a blank.
        out += "&#9;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// Results appear in a fixed order: reported violations, accepted violations, stale entries, then
// warnings.
std::string sarif_report(const CheckOutcome& outcome, std::string_view tool_version) {
  util::JsonWriter writer;
  writer.start_object();
  writer.key("$schema");
  writer.string("https://json.schemastore.org/sarif-2.1.0.json");
  writer.key("version");
  writer.string("2.1.0");
  writer.key("runs");
  writer.start_array();
  writer.start_object();

  writer.key("tool");
  writer.start_object();
  writer.key("driver");
  writer.start_object();
  writer.key("name");
  writer.string("quillmark");
  writer.key("version");
  writer.string(tool_version);
  writer.key("rules");
  writer.start_array();
  sarif_rule(writer, k_violation_rule, "LayerRuleViolation",
             "A package depends on a package in a layer that no rule allows it to use.", "error");
  sarif_rule(writer, k_stale_rule, "StaleAcceptedViolation", "An accepted violation in the baseline no longer occurs.",
             "error");
  sarif_rule(writer, k_warning_rule, "DefinitionWarning", "The architecture definition checks less than it seems to.",
             "warning");
  writer.end_array();
  writer.end_object();
  writer.end_object();

  writer.key("originalUriBaseIds");
  writer.start_object();
  writer.key("%SRCROOT%");
  writer.start_object();
  writer.key("uri");
  // Defines the base that every relative artifact URI is resolved against.
  writer.string(file_uri(outcome.repository_root));
  writer.end_object();
  writer.end_object();
  // Evidence columns count characters, not UTF-16 units.
  writer.key("columnKind");
  writer.string("unicodeCodePoints");

  writer.key("results");
  writer.start_array();
  // A single counter shared by all four loops. Reported violations are counted before accepted
  // ones, so changing the loop order changes which finding gets which repeat number.
  RepeatCounter repeats;
  for (const Finding& finding : outcome.reported) sarif_violation(writer, outcome, finding, repeats, false);
  for (const Finding& finding : outcome.accepted) sarif_violation(writer, outcome, finding, repeats, true);
  for (const persistence::AcceptedViolation& entry : outcome.stale) {
    const std::string_view key[] = {entry.from, entry.to};
    // Stale entries have no line of their own and are placed at the start of the baseline file.
    sarif_file_result(writer, outcome, k_stale_rule, 1, "error", stale_message(entry), k_baseline_file, key, repeats);
  }
  for (const WarningLine& warning : warning_lines(outcome)) {
    // Warnings are keyed by their text alone, so identical warning texts still get distinct repeat
    // numbers.
    const std::string_view key[] = {warning.text};
    sarif_file_result(writer, outcome, k_warning_rule, 2, "warning", warning.text, warning.file, key, repeats);
  }
  writer.end_array();

  writer.end_object();
  writer.end_array();
  writer.end_object();
  return writer.take() + "\n";
}

// Test cases are the checked packages in their given order, followed by any reporting package that
// is not among them. Each package with reported violations gets one failure element per violation.
std::string junit_report(const CheckOutcome& outcome) {
  // Failures by package, in the order of the reported lines.
  std::map<std::string_view, std::vector<const Finding*>> failures;
  for (const Finding& finding : outcome.reported) failures[finding.evidence.violation.from_package].push_back(&finding);
  std::vector<std::string_view> cases(outcome.checked_packages.begin(), outcome.checked_packages.end());
  for (const Finding& finding : outcome.reported) {
    const std::string_view name = finding.evidence.violation.from_package;
    if (std::find(cases.begin(), cases.end(), name) == cases.end()) cases.push_back(name);
  }
  // The baseline test case is counted only when there are stale entries. With 3 cases and 2 stale
  // entries, tests is 4.
  const std::size_t tests = cases.size() + (outcome.stale.empty() ? 0 : 1);
  // Counts failure elements, not failing cases. One package with three violations gives tests 1
  // and failures 3.
  const std::size_t failed = outcome.reported.size() + outcome.stale.size();

  std::string body;
  for (const std::string_view name : cases) {
    const auto found = failures.find(name);
    body += fmt::format("    <testcase classname=\"architecture\" name=\"{}\"", xml_text(name));
    // A package with no reported violations becomes a self-closing, passing test case.
    if (found == failures.end()) {
      body += "/>\n";
      continue;
    }
    // The case's file attribute comes from the first finding of that package.
    body += fmt::format(" file=\"{}\">\n", xml_text(repository_relative(outcome, found->second.front()->manifest)));
    for (const Finding* finding : found->second) {
      body += fmt::format("      <failure type=\"{}\" message=\"{}\">{}:{}</failure>\n", k_violation_rule,
                          xml_text(violation_message(finding->evidence.violation)),
                          xml_text(repository_relative(outcome, finding->manifest)), finding->line);
    }
    body += "    </testcase>\n";
  }
  if (!outcome.stale.empty()) {
    body += fmt::format("    <testcase classname=\"architecture\" name=\"{}\">\n", k_baseline_file);
    for (const persistence::AcceptedViolation& entry : outcome.stale) {
      body +=
          fmt::format("      <failure type=\"{}\" message=\"{}\"/>\n", k_stale_rule, xml_text(stale_message(entry)));
    }
    body += "    </testcase>\n";
  }
  // Indices {0} and {1} are reused, so the suite and the outer element always carry the same
  // counts.
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<testsuites name=\"quillmark\" tests=\"{0}\" failures=\"{1}\" errors=\"0\">\n"
      "  <testsuite name=\"architecture rules\" tests=\"{0}\" failures=\"{1}\" errors=\"0\" skipped=\"0\">\n"
      "{2}"
      "  </testsuite>\n"
      "</testsuites>\n",
      tests, failed, body);
}

// Issues appear in this order: reported violations, stale entries, then warnings. Accepted
// violations are not included.
std::string code_quality_report(const CheckOutcome& outcome) {
  util::JsonWriter writer;
  RepeatCounter repeats;
  const auto issue = [&](std::string_view rule, std::string_view description, std::string_view severity,
                         const std::filesystem::path& file, std::size_t line, std::span<const std::string_view> key) {
    writer.start_object();
    writer.key("type");
    writer.string("issue");
    text_member(writer, "description", description);
    writer.key("check_name");
    writer.string(rule);
    writer.key("fingerprint");
    // Uses the same key scheme as SARIF, with a counter local to this report, so a repeated pair
    // still gets a fingerprint of its own.
    writer.string(finding_fingerprint(rule, key, repeats.next(rule, key)));
    writer.key("severity");
    writer.string(severity);
    writer.key("location");
    writer.start_object();
    text_member(writer, "path", repository_relative(outcome, file));
    writer.key("lines");
    writer.start_object();
    writer.key("begin");
    // A line of 0 is written as 1, as in the SARIF regions.
    writer.unsigned_integer(std::max<std::size_t>(line, 1));
    writer.end_object();
    writer.end_object();
    writer.end_object();
  };
  writer.start_array();
  for (const Finding& finding : outcome.reported) {
    const persistence::RuleViolation& violation = finding.evidence.violation;
    const std::string_view key[] = {violation.from_package, violation.to_package};
    issue(k_violation_rule, violation_message(violation), "major", finding.manifest, finding.line, key);
  }
  for (const persistence::AcceptedViolation& entry : outcome.stale) {
    const std::string_view key[] = {entry.from, entry.to};
    issue(k_stale_rule, stale_message(entry), "major", outcome.workspace_dir / k_baseline_file, 1, key);
  }
  for (const WarningLine& warning : warning_lines(outcome)) {
    const std::string_view key[] = {warning.text};
    // Warning files are workspace-relative and are joined to the workspace directory before being
    // made repository-relative.
    issue(k_warning_rule, warning.text, "minor", outcome.workspace_dir / warning.file, 1, key);
  }
  writer.end_array();
  return writer.take() + "\n";
}

}  // namespace quillmark::arguments
