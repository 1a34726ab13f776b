#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

// The architecture definition: its records and their JSON forms.
namespace quillmark::util {
class JsonWriter;
}

namespace quillmark::persistence {

enum class PackageFocus { technical, business };
enum class DomainType { core, supporting, generic };

struct Layer {
  std::string name;
  std::string description;
  std::vector<std::string> packages;
  bool operator==(const Layer&) const = default;
};

struct Package {
  std::string name;
  std::vector<std::string> dependencies;
  std::optional<PackageFocus> focus;
  std::string description;
  bool operator==(const Package&) const = default;
};

struct Domain {
  std::string name;
  std::string description;
  std::string dsl;
  DomainType domain_type = DomainType::core;
  std::vector<std::string> packages;
  bool operator==(const Domain&) const = default;
};

struct Rule {
  std::string from;
  std::string to;
  bool operator==(const Rule&) const = default;
};

struct RuleViolation {
  std::string from_package;
  std::string from_layer;
  std::string to_package;
  std::string to_layer;
  bool operator==(const RuleViolation&) const = default;
};

// A dependency the team accepts for now although no rule allows it, keyed by the two
// package names alone, so that renaming or moving layers keeps it.
struct AcceptedViolation {
  std::string from;
  std::string to;
  std::string reason;
  bool operator==(const AcceptedViolation&) const = default;
};

// The accepted violations (the baseline file's document).
struct Baseline {
  std::vector<AcceptedViolation> accepted;
  bool operator==(const Baseline&) const = default;
};

struct ArchitectureConfig {
  std::vector<Layer> layers;
  std::vector<Package> packages;
  std::vector<Rule> rules;
  std::vector<Package> planned_packages;
  std::vector<Domain> domains;
  std::vector<RuleViolation> rule_violations;
  bool operator==(const ArchitectureConfig&) const = default;
};

// Reads a definition document strictly: every key required except a package's
// `focus`, unknown keys skipped, records also accepted in array form. The error
// text ends with " at line {line} column {column}".
Result<ArchitectureConfig> read_config(std::string_view json);

// A reading error with its kind: malformed JSON (syntax, encoding, end of input,
// trailing characters) or well-formed JSON of the wrong shape.
enum class ReadErrorKind { syntax, data };
struct ReadError {
  ReadErrorKind kind;
  std::string message;
};
std::expected<ArchitectureConfig, ReadError> read_config_classified(std::string_view json);

// Reads a baseline document more strictly than a definition: an entry's `reason` may
// be left out (it is then empty) but every other key is required, unknown keys and the
// array form are refused, and so is a second entry with the same `from` and `to`.
std::expected<Baseline, ReadError> read_baseline(std::string_view json);

// Reads a JSON array of violations with the same rules.
Result<std::vector<RuleViolation>> read_rule_violations(std::string_view json);

// The file form: two-space indentation, `[]` for empty arrays, no final newline.
std::string write_config_pretty(const ArchitectureConfig& config);

// Sorts the entries by `from`, then `to` (bytewise), keeping the first of entries
// with the same pair, as the file holds them.
void sort_baseline(Baseline& baseline);

// The baseline's file form, entries as given (see `persistence::save_baseline`, which sorts).
std::string write_baseline_pretty(const Baseline& baseline);

// The wire form: no whitespace between tokens.
void write_json(util::JsonWriter& writer, const ArchitectureConfig& config);
void write_json(util::JsonWriter& writer, const std::vector<RuleViolation>& violations);
void write_json(util::JsonWriter& writer, const Baseline& baseline);
void write_json(util::JsonWriter& writer, const std::vector<AcceptedViolation>& entries);
std::string write_config_compact(const ArchitectureConfig& config);
std::string write_rule_violations_compact(const std::vector<RuleViolation>& violations);

}  // namespace quillmark::persistence
