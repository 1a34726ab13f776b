/*
 * Parses Cargo manifests with toml++ into records, and reports faults as `invalid type: …,
 * expected …` and similar messages. parse_toml turns parse exceptions into errors that carry a
 * line and column. The map functions visit only known keys, in text order, and move strings out of
 * the parsed document into the records. The file readers read, parse and print any failure to
 * stderr, returning none. read_package_name is a lenient lookup that ignores every other field.
 */
#include "scanner/workspace/manifest.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "scanner/workspace/toml_document.hpp"
#include "util/file.hpp"
#include "util/quoted.hpp"
#include "util/terminal_safe.hpp"

namespace quillmark::scanner {

namespace {

// Reported for any dependency value that is neither a string nor a table whose `path` is a string
// and whose `workspace` is a boolean.
constexpr std::string_view k_untagged_dependency = "data did not match any variant of untagged enum DependencyInfo";

// Shortest digits that read back as the same value, written out in positional
// form (never with an exponent: 1e21 is "1000000000000000000000.0") and always with
// a decimal point for finite values ("1.0", "0.0000001", "-inf", "NaN").
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 32> buffer{};
  // The shortest round-trip form of the magnitude. The sign is added separately from signbit, so
  // negative zero keeps its minus.
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value), std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), result.ptr);  // "d.ddde+XX"
  const std::size_t e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  std::erase(digits, '.');
  int exponent = 0;
  // Skips a '+' before the exponent, which from_chars does not accept; a '-' is parsed as part of
  // the number.
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), scientific.data() + scientific.size(),
                  exponent);

  std::string out = std::signbit(value) ? "-" : "";
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const auto count = static_cast<long>(digits.size());
  // 1.5e-7 gives digits "15" and point -6, so the result is "0." plus six zeros plus "15" =
  // "0.00000015".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else {
    // 12.5 gives digits "125" and point 2, so the result is "12" + "." + "5".
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

// Prints toml++ date and time values through their stream operators.
template <class T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// What a value is, as shown in "invalid type: {found}, expected {expected}".
std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string " + util::quoted(node.as_string()->get());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", float_text(node.as_floating_point()->get()));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::date:
      return fmt::format("date `{}`", streamed(node.as_date()->get()));
    case toml::node_type::time:
      return fmt::format("time `{}`", streamed(node.as_time()->get()));
    case toml::node_type::date_time:
      return fmt::format("date-time `{}`", streamed(node.as_date_time()->get()));
    case toml::node_type::array:
      return "sequence";
    case toml::node_type::table:
      return "map";
    // The none type breaks out of the switch and is described as a unit value.
    case toml::node_type::none:
      break;
  }
  return "unit value";
}

std::unexpected<Error> invalid_type(const toml::node& node, std::string_view expected) {
  return make_error(fmt::format("invalid type: {}, expected {}", describe(node), expected));
}

struct Field {
  std::string_view key;
  toml::node* value;
};

// The known keys present in `table`, in the order they appear in the text, so that
// the first fault in the document is the one reported. Other keys are ignored.
template <std::size_t N>
std::vector<Field> known_fields(toml::table& table, const std::array<std::string_view, N>& keys) {
  // Each key is looked up directly; the found fields are then sorted by the line and column where
  // their value begins.
  std::vector<Field> fields;
  fields.reserve(N);
  for (const std::string_view key : keys) {
    if (toml::node* value = table.get(key)) fields.push_back({key, value});
  }
  std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) {
    const toml::source_position& pa = a.value->source().begin;
    const toml::source_position& pb = b.value->source().begin;
    return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
  });
  return fields;
}

// The parsed document is owned here and discarded afterwards, so its strings are
// moved into the records rather than copied.
Result<std::string> take_string(toml::node& node) {
  toml::value<std::string>* text = node.as_string();
  if (text == nullptr) return invalid_type(node, "a string");
  // Moving empties the document's string, so the node must not be read again.
  return std::move(text->get());
}

Result<std::vector<std::string>> take_string_list(toml::node& node) {
  toml::array* array = node.as_array();
  if (array == nullptr) return invalid_type(node, "a sequence");
  std::vector<std::string> out;
  out.reserve(array->size());
  for (toml::node& element : *array) {
    // The first non-string element fails the whole list.
    QM_TRY_ASSIGN(std::string text, take_string(element));
    out.push_back(std::move(text));
  }
  return out;
}

std::optional<DependencyInfo> take_dependency(toml::node& node) {
  // A bare string becomes the string form of DependencyInfo; any other non-table value gives none.
  if (toml::value<std::string>* version = node.as_string()) return DependencyInfo(std::move(version->get()));
  toml::table* table = node.as_table();
  if (table == nullptr) return std::nullopt;
  DetailedDependency detailed;
  // Only `path` and `workspace` are checked, and other keys are ignored. A wrongly typed `path` or
  // `workspace` makes the whole value unmatched.
  if (toml::node* path = table->get("path")) {
    toml::value<std::string>* text = path->as_string();
    if (text == nullptr) return std::nullopt;
    detailed.path = std::move(text->get());
  }
  if (toml::node* workspace = table->get("workspace")) {
    const toml::value<bool>* flag = workspace->as_boolean();
    if (flag == nullptr) return std::nullopt;
    detailed.workspace = flag->get();
  }
  return DependencyInfo(std::move(detailed));
}

Result<DependencyMap> take_dependencies(toml::node& node) {
  toml::table* table = node.as_table();
  if (table == nullptr) return invalid_type(node, "a map");
  DependencyMap out;
  out.reserve(table->size());
  for (auto&& [key, value] : *table) {
    std::optional<DependencyInfo> info = take_dependency(value);
    // Any unmatched dependency fails the whole map with one fixed message that does not name the
    // key.
    if (!info) return make_error(std::string(k_untagged_dependency));
    out.emplace(key.str(), std::move(*info));
  }
  return out;
}

Result<Workspace> take_workspace(toml::node& node) {
  toml::table* table = node.as_table();
  if (table == nullptr) return invalid_type(node, "struct Workspace");
  Workspace out;
  constexpr std::array<std::string_view, 3> keys = {"members", "exclude", "default_members"};
  for (const Field& field : known_fields(*table, keys)) {
    // Binds a reference to the record field that matches the key, so one assignment serves all
    // three lists.
    std::optional<std::vector<std::string>>& list = field.key == "members"   ? out.members
                                                    : field.key == "exclude" ? out.exclude
                                                                             : out.default_members;
    QM_TRY_ASSIGN(list, take_string_list(*field.value));
  }
  return out;
}

Result<Package> take_package(toml::node& node) {
  toml::table* table = node.as_table();
  if (table == nullptr) return invalid_type(node, "struct Package");
  toml::node* name = table->get("name");
  // `name` is the only field read from `[package]`.
  if (name == nullptr) return make_error("missing field `name`");
  Package package;
  QM_TRY_ASSIGN(package.name, take_string(*name));
  return package;
}

Result<CargoRootManifest> map_root_manifest(toml::table& document) {
  CargoRootManifest out;
  constexpr std::array<std::string_view, 2> keys = {"workspace", "dependencies"};
  // Fields arrive in text order, so when both `workspace` and `dependencies` are malformed, the
  // one written first is reported.
  for (const Field& field : known_fields(document, keys)) {
    if (field.key == "workspace") {
      QM_TRY_ASSIGN(out.workspace, take_workspace(*field.value));
    } else {
      QM_TRY_ASSIGN(out.dependencies, take_dependencies(*field.value));
    }
  }
  return out;
}

Result<Manifest> map_manifest(toml::table& document) {
  std::optional<Package> package;
  std::optional<DependencyMap> dependencies;
  constexpr std::array<std::string_view, 2> keys = {"package", "dependencies"};
  for (const Field& field : known_fields(document, keys)) {
    if (field.key == "package") {
      QM_TRY_ASSIGN(package, take_package(*field.value));
    } else {
      QM_TRY_ASSIGN(dependencies, take_dependencies(*field.value));
    }
  }
  // Checked after the fields, so a malformed field present in the text is reported first.
  if (!package) return make_error("missing field `package`");
  return Manifest{std::move(*package), std::move(dependencies)};
}

template <class Record, class Parse>
std::optional<Record> read_file_with(const std::filesystem::path& path, Parse parse, std::string* text_out) {
  Result<std::string> text = util::read_text_file(path);
  if (!text) {
    // Failures are printed, not returned: the caller gets only none, and `text_out` is left
    // untouched.
    util::print_shown(stderr, "Failed to read {}: {}\n", path, text.error().message);
    return std::nullopt;
  }
  Result<Record> record = parse(*text);
  if (!record) {
    util::print_shown(stderr, "Failed to parse {}: {}\n", path, record.error().message);
    return std::nullopt;
  }
  // The text is handed out only when both reading and parsing succeed.
  if (text_out != nullptr) *text_out = std::move(*text);
  return std::move(*record);
}

}  // namespace

Result<CargoRootManifest> parse_root_manifest(std::string_view toml_text) {
  QM_TRY_ASSIGN(toml::table document, parse_toml(toml_text));
  return map_root_manifest(document);
}

Result<Manifest> parse_manifest(std::string_view toml_text) {
  QM_TRY_ASSIGN(toml::table document, parse_toml(toml_text));
  return map_manifest(document);
}

std::optional<CargoRootManifest> read_root_manifest_file(const std::filesystem::path& path, std::string* text) {
  return read_file_with<CargoRootManifest>(path, parse_root_manifest, text);
}

std::optional<Manifest> read_manifest_file(const std::filesystem::path& path, std::string* text) {
  return read_file_with<Manifest>(path, parse_manifest, text);
}

std::optional<std::string> read_package_name(const std::filesystem::path& path) {
  const Result<std::string> text = util::read_text_file(path);
  if (!text) return std::nullopt;
  const Result<toml::table> document = parse_toml(*text);
  if (!document) return std::nullopt;
  // The chained lookup yields nothing when `package` or `name` is missing or is not a string, so
  // such a manifest gives none.
  const std::optional<std::string_view> name = (*document)["package"]["name"].value<std::string_view>();
  return name ? std::optional<std::string>(*name) : std::nullopt;
}

Result<toml::table> parse_toml(std::string_view toml_text) {
  try {
    // Parse failures arrive as toml::parse_error exceptions and become errors that carry the
    // position where the fault begins.
    return toml::parse(toml_text);
  } catch (const toml::parse_error& error) {
    const toml::source_position& at = error.source().begin;
    return make_error(fmt::format("{} at line {} column {}", error.description(), at.line, at.column));
  }
}

}  // namespace quillmark::scanner
