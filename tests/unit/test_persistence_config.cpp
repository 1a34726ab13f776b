/*
 * Tests the JSON form of the architecture configuration. It covers the pretty and compact writers,
 * that writing and then reading gives back the same value, that records may be read either as
 * objects or as arrays, and the exact error message, with line and column, for each way reading
 * can fail. Error tables are ErrorCase arrays checked by expect_config_errors, and read_ok is used
 * where reading must succeed. small_config matches the k_small_file text, and full_config covers
 * every field type and every enumeration value.
 */
#include "persistence/config.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

namespace quillmark::persistence {
namespace {

using namespace std::string_view_literals;

// One failing input and the full message expected for it, including its location.
struct ErrorCase {
  std::string_view json;
  std::string_view message;
};

// Turns an unexpected success into a message mismatch, instead of calling error() on a result that
// holds a value.
template <class T>
std::string error_text(const Result<T>& result) {
  return result.has_value() ? "(read succeeded)" : result.error().message;
}

void expect_config_errors(std::span<const ErrorCase> cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(error_text(read_config(c.json)), c.message);
  }
}

// Records a test failure when reading fails and then returns a default config, so the caller's
// comparison fails too but the test keeps running. gtest builds the streamed message only when the
// expectation fails, so error() is called only on a failed read.
ArchitectureConfig read_ok(std::string_view json) {
  Result<ArchitectureConfig> result = read_config(json);
  EXPECT_TRUE(result.has_value()) << result.error().message;
  return result.value_or(ArchitectureConfig{});
}

// The six top-level keys, in the order every writer puts them, with every list empty.
constexpr std::string_view k_empty_compact =
    R"({"layers":[],"packages":[],"rules":[],"planned_packages":[],"domains":[],"rule_violations":[]})";

// The pretty form uses two-space indentation, one key per line, [] on the key's own line for an
// empty list, and no trailing newline.
constexpr std::string_view k_default_file = R"({
  "layers": [],
  "packages": [],
  "rules": [],
  "planned_packages": [],
  "domains": [],
  "rule_violations": []
})";

// Shows the nesting: each element of a non-empty list goes on its own line, one level deeper, and
// a missing focus is written as null.
constexpr std::string_view k_small_file = R"({
  "layers": [
    {
      "name": "Domain",
      "description": "",
      "packages": [
        "core"
      ]
    }
  ],
  "packages": [
    {
      "name": "core",
      "dependencies": [],
      "focus": null,
      "description": ""
    }
  ],
  "rules": [
    {
      "from": "Domain",
      "to": "Domain"
    }
  ],
  "planned_packages": [],
  "domains": [],
  "rule_violations": []
})";

// The value that k_small_file stands for; the other three lists stay empty.
ArchitectureConfig small_config() {
  ArchitectureConfig config;
  config.layers = {{"Domain", "", {"core"}}};
  config.packages = {{"core", {}, std::nullopt, ""}};
  config.rules = {{"Domain", "Domain"}};
  return config;
}

// Every field type and every enumeration value, with text that needs escaping
// and text that must not be escaped.
ArchitectureConfig full_config() {
  ArchitectureConfig config;
  // Names and descriptions hold control bytes, a quote, a backslash and non-ASCII text. The second
  // layer has no packages.
  config.layers = {{"Domäne \"core\"", "line\nbreak\ttab \\ \x01\x1f\x7f /", {"core", "naïve"}}, {"Empty", "", {}}};
  config.packages = {{"core", {"util", "日本"}, PackageFocus::technical, "😀"},
                     {"naïve", {}, std::nullopt, std::string("nul\0inside", 10)},
                     {"biz", {"core"}, PackageFocus::business, ""}};
  config.rules = {{"Domäne \"core\"", "Empty"}, {"Empty", "Empty"}};
  config.planned_packages = {{"planned", {"core"}, std::nullopt, "later"}};
  // One domain of each DomainType.
  config.domains = {{"Sales", "orders", "order, invoice", DomainType::core, {"core", "biz"}},
                    {"Support", "", "", DomainType::supporting, {}},
                    {"Generic", "", "", DomainType::generic, {"naïve"}}};
  config.rule_violations = {{"core", "Domäne \"core\"", "util", "Infra"}};
  return config;
}

// Writing a default-constructed config must give exactly the file form above.
TEST(PersistenceConfigWrite, FileFormOfTheDefaultDefinition) {
  EXPECT_EQ(write_config_pretty(ArchitectureConfig{}), k_default_file);
}

TEST(PersistenceConfigWrite, FileFormShowsTheNesting) {
  EXPECT_EQ(write_config_pretty(small_config()), k_small_file);
  // The file form must also read back to the same value.
  EXPECT_EQ(read_ok(k_small_file), small_config());
}

TEST(PersistenceConfigWrite, CompactForms) {
  EXPECT_EQ(write_config_compact(ArchitectureConfig{}), k_empty_compact);
  EXPECT_EQ(write_config_compact(small_config()),
            R"({"layers":[{"name":"Domain","description":"","packages":["core"]}],)"
            R"("packages":[{"name":"core","dependencies":[],"focus":null,"description":""}],)"
            R"("rules":[{"from":"Domain","to":"Domain"}],"planned_packages":[],"domains":[],"rule_violations":[]})");
  // A list of rule violations is written as a bare array, and an empty list as [].
  EXPECT_EQ(write_rule_violations_compact({}), "[]");
  EXPECT_EQ(write_rule_violations_compact({{"a", "A", "b", "B"}, {"c", "C", "d", "D"}}),
            R"([{"from_package":"a","from_layer":"A","to_package":"b","to_layer":"B"},)"
            R"({"from_package":"c","from_layer":"C","to_package":"d","to_layer":"D"}])");
}

TEST(PersistenceConfigWrite, EscapesOnlyQuoteBackslashAndControlCharacters) {
  ArchitectureConfig config;
  config.packages = {{"q\"b\\s/ä😀\x7f", {std::string("\n\r\t\b\f\x01\x1f\0", 8)}, PackageFocus::business, ""}};
  config.domains = {{"d", "", "", DomainType::supporting, {}}};
  // Split into several literals because a raw string cannot hold the 0x7f escape. "Business" is
  // the written name of PackageFocus::business.
  EXPECT_EQ(write_config_compact(config),
            R"({"layers":[],"packages":[{"name":"q\"b\\s/ä😀)"
            "\x7f"
            R"(","dependencies":["\n\r\t\b\f\u0001\u001F\u0000"],"focus":"Business","description":""}],)"
            R"("rules":[],"planned_packages":[],)"
            R"("domains":[{"name":"d","description":"","dsl":"","domain_type":"Supporting","packages":[]}],)"
            R"("rule_violations":[]})");
}

TEST(PersistenceConfigRoundTrip, WriteReadWriteIsStable) {
  const ArchitectureConfig config = full_config();
  // Both written forms must read back to the original, and writing the value that was read must
  // reproduce each form exactly.
  for (const std::string& written : {write_config_pretty(config), write_config_compact(config)}) {
    SCOPED_TRACE(written);
    const ArchitectureConfig read = read_ok(written);
    EXPECT_EQ(read, config);
    EXPECT_EQ(write_config_pretty(read), write_config_pretty(config));
    EXPECT_EQ(write_config_compact(read), write_config_compact(config));
  }
  // read_rule_violations goes through the same round trip, using the compact array text.
  const std::vector<RuleViolation> violations = full_config().rule_violations;
  const Result<std::vector<RuleViolation>> read = read_rule_violations(write_rule_violations_compact(violations));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, violations);
}

TEST(PersistenceConfigRead, FocusAbsentOrNullMeansNoFocus) {
  // Package d gives its keys in a different order, which reading accepts.
  const ArchitectureConfig config = read_ok(R"({"layers":[],"packages":[)"
                                            R"({"name":"a","dependencies":[],"description":""},)"
                                            R"({"name":"b","dependencies":[],"focus":null,"description":""},)"
                                            R"({"name":"c","dependencies":[],"focus":"Technical","description":""},)"
                                            R"({"description":"","focus":"Business","dependencies":["a"],"name":"d"}],)"
                                            R"("rules":[],"planned_packages":[],"domains":[],"rule_violations":[]})");
  const std::vector<Package> expected = {{"a", {}, std::nullopt, ""},
                                         {"b", {}, std::nullopt, ""},
                                         {"c", {}, PackageFocus::technical, ""},
                                         {"d", {"a"}, PackageFocus::business, ""}};
  // A missing focus key and a null focus both read as nullopt.
  EXPECT_EQ(config.packages, expected);
  // Writing always includes the focus key, as null, even for a package that was read without it.
  EXPECT_NE(write_config_compact(config).find(R"({"name":"a","dependencies":[],"focus":null,"description":""})"),
            std::string::npos);
}

// An unknown key may hold any JSON value, at the top level or inside a record. It may also be
// repeated, as responsibility is, without the duplicate check that known keys get.
TEST(PersistenceConfigRead, UnknownKeysAreSkippedAndDropped) {
  const ArchitectureConfig config = read_ok(R"({
    "dependency_graph": {"nodes": [1, -2.5e3, true, false, null, "x\"\u00e9", {"a": [[], {}]}], "edges": {}},
    "layers": [{"name": "Domain", "color": "red", "description": "", "packages": ["core"], "layers": 5}],
    "packages": [{"name": "core", "responsibility": "Owns the model", "dependencies": [], "focus": null,
                  "description": "", "responsibility": ["repeated", "unknown", "keys", "are", "not", "checked"]}],
    "rules": [{"from": "Domain", "to": "Domain", "from_layer": null}],
    "planned_packages": [],
    "domains": [],
    "rule_violations": [],
    "trailing_unknown": [[[]]]
  })");
  EXPECT_EQ(config, small_config());
  // Skipped keys are not kept, so writing gives the plain small file.
  EXPECT_EQ(write_config_pretty(config), k_small_file);
}

// Beyond the double range too: a skipped value is never read as a number.
TEST(PersistenceConfigRead, UnknownKeysMayHoldNumbersOfAnySize) {
  // 400 digits, far beyond what a double can hold.
  const std::string huge_integer(400, '7');
  for (const std::string& value : {std::string("1e400"), std::string("-1e400"), huge_integer,
                                   std::string("{\"deep\":[1e999, \"a\\\"1e999\", -2e-999]}")}) {
    SCOPED_TRACE(value);
    // The value is placed both at the top level and inside a layer record.
    const std::string text =
        R"({"x":)" + value + R"(,"layers":[{"name":"Domain","description":"","packages":["core"],"n":)" + value +
        R"(}],"packages":[{"name":"core","dependencies":[],"focus":null,"description":""}],)" +
        R"("rules":[{"from":"Domain","to":"Domain"}],"planned_packages":[],"domains":[],)" + R"("rule_violations":[]})";
    EXPECT_EQ(read_ok(text), small_config());
  }
}

// A record may be written as an array of its field values in declaration order, and the top-level
// config as an array of its six lists.
TEST(PersistenceConfigRead, RecordsInArrayForm) {
  ArchitectureConfig expected = small_config();
  expected.domains = {{"Sales", "d", "x, y", DomainType::generic, {"core"}}};
  expected.rule_violations = {{"core", "Domain", "util", "Infra"}};
  // The top-level order is layers, packages, rules, planned_packages, domains, rule_violations; a
  // layer is name, description, packages.
  EXPECT_EQ(read_ok(R"([[["Domain","",["core"]]],[["core",[],null,""]],[["Domain","Domain"]],[],)"
                    R"([["Sales","d","x, y","Generic",["core"]]],[["core","Domain","util","Infra"]]])"),
            expected);
  // Both forms mixed in one document.
  EXPECT_EQ(read_ok(R"({"layers":[["Domain","",["core"]]],"packages":[["core",[],null,""]],)"
                    R"("rules":[{"from":"Domain","to":"Domain"}],"planned_packages":[],)"
                    R"("domains":[{"name":"Sales","description":"d","dsl":"x, y","domain_type":"Generic",)"
                    R"("packages":["core"]}],"rule_violations":[["core","Domain","util","Infra"]]})"),
            expected);
}

TEST(PersistenceConfigRead, MissingFields) {
  // A missing field is reported at the closing brace of its object. In the second case that brace
  // is the 73rd character, and {} reports only layers, the first of its six missing fields. An
  // inner record's error comes before the outer object closes: the fourth case reports description
  // at the inner brace, column 37.
  static constexpr ErrorCase k_cases[] = {
      {"{}", "missing field `layers` at line 1 column 2"},
      {R"({"layers":[],"packages":[],"rules":[],"planned_packages":[],"domains":[]})",
       "missing field `rule_violations` at line 1 column 73"},
      // The first missing key in declaration order, not in document order.
      {R"({"rule_violations":[],"domains":[],"layers":[]})", "missing field `packages` at line 1 column 47"},
      {R"({"layers":[{"name":"a","packages":[]}]})", "missing field `description` at line 1 column 37"},
      {R"({"layers":[],"packages":[{"name":"a","dependencies":[]}]})",
       "missing field `description` at line 1 column 55"},
      {R"({"layers":[],"packages":[],"rules":[{"to":"a"}]})", "missing field `from` at line 1 column 46"},
      {R"({"layers":[],"packages":[],"rules":[],"planned_packages":[],)"
       R"("domains":[{"name":"a","description":"","dsl":"","packages":[]}]})",
       "missing field `domain_type` at line 1 column 123"},
      {"{\n  \"layers\": [],\n  \"packages\": [],\n  \"rules\": [],\n  \"planned_packages\": [],\n"
       "  \"domains\": [],\n  \"rule_violations\": [{\"from_package\": \"a\", \"from_layer\": \"b\",\n"
       "    \"to_package\": \"c\"}]\n}",
       "missing field `to_layer` at line 8 column 22"},
  };
  expect_config_errors(k_cases);
}

// A repeated known key is reported as soon as its second occurrence is read, at that key's closing
// quote and before its value: column 21 in the first case.
TEST(PersistenceConfigRead, DuplicateFields) {
  static constexpr ErrorCase k_cases[] = {
      {R"({"layers":[],"layers":[]})", "duplicate field `layers` at line 1 column 21"},
      {R"({"layers":[],"packages":[{"name":"a","focus":null,"focus":null}]})",
       "duplicate field `focus` at line 1 column 57"},
      {R"({"layers":[],"packages":[],"rules":[{"from":"a","to":"b","from":"a"}]})",
       "duplicate field `from` at line 1 column 63"},
  };
  expect_config_errors(k_cases);
}

// Variant names are matched exactly, so technical and core in lower case are rejected. The column
// is that of the value's closing quote, 74 in the first case.
TEST(PersistenceConfigRead, UnknownVariants) {
  static constexpr ErrorCase k_cases[] = {
      {R"({"layers":[],"packages":[{"name":"a","dependencies":[],"focus":"technical"}]})",
       "unknown variant `technical`, expected `Technical` or `Business` at line 1 column 74"},
      {R"({"layers":[],"packages":[["a",[],"",""]]})",
       "unknown variant ``, expected `Technical` or `Business` at line 1 column 35"},
      {R"({"layers":[],"packages":[],"rules":[],"planned_packages":[],"domains":[["a","","","core",[]]]})",
       "unknown variant `core`, expected one of `Core`, `Supporting`, `Generic` at line 1 column 88"},
  };
  expect_config_errors(k_cases);
}

TEST(PersistenceConfigRead, TypeErrors) {
  static constexpr ErrorCase k_cases[] = {
      {"null", "invalid type: null, expected struct ArchitectureConfig at line 1 column 4"},
      {" true", "invalid type: boolean `true`, expected struct ArchitectureConfig at line 1 column 5"},
      {R"("x")", R"(invalid type: string "x", expected struct ArchitectureConfig at line 1 column 3)"},
      {R"({"layers":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"layers":null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"layers":[5]})", "invalid type: integer `5`, expected struct Layer at line 1 column 12"},
      {R"({"layers":[-1.5e3]})", "invalid type: floating point `-1.5e3`, expected struct Layer at line 1 column 17"},
      {R"({"layers":["a\"b\n\u0001"]})",
       R"(invalid type: string "a\"b\n\u{1}", expected struct Layer at line 1 column 25)"},
      {R"({"layers":[{"name":null}]})", "invalid type: null, expected a string at line 1 column 23"},
      {R"({"layers":[{"name":[]}]})", "invalid type: sequence, expected a string at line 1 column 20"},
      {R"({"layers":[{"name":"a","description":"","packages":"core"}]})",
       R"(invalid type: string "core", expected a sequence at line 1 column 57)"},
      {R"({"layers":[{"name":"a","description":"","packages":[false]}]})",
       "invalid type: boolean `false`, expected a string at line 1 column 57"},
      {R"({"layers":[],"packages":[{"name":"a","dependencies":[],"focus":5}]})",
       "invalid type: integer `5`, expected enum PackageFocus at line 1 column 64"},
      {R"({"layers":[],"packages":[],"rules":[],"planned_packages":[],"domains":[["a","","",null,[]]]})",
       "invalid type: null, expected enum DomainType at line 1 column 86"},
  };
  expect_config_errors(k_cases);
}

// The element count of an array-form record is checked at its closing bracket, so all seven
// elements are counted, giving column 22. A nested value counts as one element.
TEST(PersistenceConfigRead, ArrayFormLengths) {
  static constexpr ErrorCase k_cases[] = {
      {"[]", "invalid length 0, expected struct ArchitectureConfig with 6 elements at line 1 column 2"},
      {"[[],[],[],[],[],[],[]]",
       "invalid length 7, expected struct ArchitectureConfig with 6 elements at line 1 column 22"},
      {R"({"layers":[["a",""]]})", "invalid length 2, expected struct Layer with 3 elements at line 1 column 19"},
      // `focus` must be present in array form, even though it may be null.
      {R"({"layers":[],"packages":[["a",[],null]]})",
       "invalid length 3, expected struct Package with 4 elements at line 1 column 38"},
      {R"({"layers":[],"packages":[],"rules":[],"planned_packages":[],"domains":[["a","","","Core"]]})",
       "invalid length 4, expected struct Domain with 5 elements at line 1 column 89"},
      {R"({"layers":[],"packages":[],"rules":[["a","b",{"x":[1]},"c"]]})",
       "invalid length 4, expected struct Rule with 2 elements at line 1 column 59"},
      {R"({"layers":[],"packages":[],"rules":[],"planned_packages":[],"domains":[],"rule_violations":[["a"]]})",
       "invalid length 1, expected struct RuleViolation with 4 elements at line 1 column 97"},
  };
  expect_config_errors(k_cases);
}

TEST(PersistenceConfigRead, SyntaxErrors) {
  // For most cases the column is the 1-based byte position of the offending character, and 0 when
  // nothing has been read on the line, as for the empty input. Cases with a NUL use the sv suffix,
  // because a plain literal converted to string_view would stop at the NUL. NUL is not whitespace,
  // so it gives expected value.
  static constexpr ErrorCase k_cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"layers")", "EOF while parsing an object at line 1 column 9"},
      {R"({"layers":)", "EOF while parsing a value at line 1 column 10"},
      {"{\"layers\":[]\n", "EOF while parsing an object at line 2 column 0"},
      {R"({"layers":[{"name":"a","description":"","packages":["x")", "EOF while parsing a list at line 1 column 55"},
      {R"({"x":"abc)", "EOF while parsing a string at line 1 column 9"},
      {R"({"x":nul)", "EOF while parsing a value at line 1 column 8"},
      {R"({"layers" []})", "expected `:` at line 1 column 11"},
      {R"({"layers":[] "packages"})", "expected `,` or `}` at line 1 column 14"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({layers:[]})", "key must be a string at line 1 column 2"},
      {R"({"layers":[],})", "key must be a string at line 1 column 14"},
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":tru})", "expected value at line 1 column 9"},
      {R"({"x":-})", "expected value at line 1 column 7"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":1e+})", "invalid number at line 1 column 9"},
      {R"({"layers":1e400})", "number out of range at line 1 column 11"},
      {R"({"layers":[{"name":-1e400}]})", "number out of range at line 1 column 20"},
      {R"({"x":"a\qb"})", "invalid escape at line 1 column 8"},
      {R"({"x":"\u12G4"})", "invalid escape at line 1 column 7"},
      {"{\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"x\":\"a\0b\"}"sv, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"\0"sv, "expected value at line 1 column 1"},
      {"{\"x\":[1\0]}"sv, "expected `,` or `]` at line 1 column 8"},
      {"{\n  \"layers\": [],\n  \"packages\": 7\n}",
       "invalid type: integer `7`, expected a sequence at line 3 column 15"},
  };
  expect_config_errors(k_cases);
}

// The column counts bytes, so an ill-formed sequence is reported at its first byte: column 7, just
// after {"x":", and column 9 for the cut sequence after ab.
TEST(PersistenceConfigRead, Encoding) {
  static constexpr ErrorCase k_cases[] = {
      // A byte-order mark is not skipped.
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"x\":\"\xC3\x28\"}", "invalid UTF-8 in string at line 1 column 7"},
      {"{\"x\":\"\xC0\x80\"}", "invalid UTF-8 in string at line 1 column 7"},          // overlong
      {"{\"x\":\"\xED\xA0\x80\"}", "invalid UTF-8 in string at line 1 column 7"},      // surrogate
      {"{\"x\":\"\xF4\x90\x80\x80\"}", "invalid UTF-8 in string at line 1 column 7"},  // above U+10FFFF
      {"{\"x\":\"ab\xE6\x97", "invalid UTF-8 in string at line 1 column 9"},           // cut off
      {"{\"\xFF\":1}", "invalid UTF-8 in string at line 1 column 3"},
      {"{\"x\":\xFF}", "expected value at line 1 column 6"},
      {R"({"x":"\uD800"})", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"({"x":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"({"x":"\uDC00"})", "lone trailing surrogate in hex escape at line 1 column 13"},
      {R"({"\uDFFF":1})", "lone trailing surrogate in hex escape at line 1 column 9"},
  };
  expect_config_errors(k_cases);

  const ArchitectureConfig config =
      read_ok(R"({"layers":[{"name":"\u00e9\uD83D\uDE00\u0000\"\\\/\b\f\n\r\t","description":"日本 ä","packages":[]}],)"
              R"("packages":[],"rules":[],"planned_packages":[],"domains":[],"rule_violations":[]})");
  ASSERT_EQ(config.layers.size(), 1U);
  EXPECT_EQ(config.layers[0].name, std::string("é😀\0\"\\/\b\f\n\r\t", 15));
  EXPECT_EQ(config.layers[0].description, "日本 ä");
}

TEST(PersistenceConfigRead, OnlyWhitespaceMayFollowTheDocument) {
  // Spaces, tabs, carriage returns and newlines may follow the document.
  EXPECT_EQ(read_ok(std::string(k_empty_compact) + " \t\r\n \n"), ArchitectureConfig{});
  const std::string document(k_empty_compact);
  const std::string trailing[][2] = {
      {document + "\n  x", "trailing characters at line 2 column 3"},
      {document + "\n{}", "trailing characters at line 2 column 1"},
      {document + "\n" + document, "trailing characters at line 2 column 1"},
      {document + "\n\f", "trailing characters at line 2 column 1"},
      {document + std::string("\n\0", 2), "trailing characters at line 2 column 1"},
  };
  for (const auto& [json, message] : trailing) {
    SCOPED_TRACE(json);
    EXPECT_EQ(error_text(read_config(json)), message);
  }
}

// A million levels of nesting must be read, skipped or rejected without running out of stack.
TEST(PersistenceConfigRead, DeepNestingDoesNotExhaustTheStack) {
  constexpr std::size_t k_depth = 1'000'000;
  const std::string arrays = std::string(k_depth, '[');
  const std::string body(k_empty_compact.substr(1));  // `"layers":[],...}`

  // Reading stops at the first type error without walking the remaining brackets. For the config
  // this is three levels in (layers list, Layer, name), at column 4. For rule violations it is two
  // levels in, at column 3.
  EXPECT_EQ(error_text(read_config(arrays)), "invalid type: sequence, expected a string at line 1 column 4");
  EXPECT_EQ(error_text(read_rule_violations(arrays)), "invalid type: sequence, expected a string at line 1 column 3");
  // An unknown key's value is skipped through all million levels before the EOF is found, at
  // column 5 + 1,000,000 = 1000005.
  EXPECT_EQ(error_text(read_config(R"({"x":)" + arrays)), "EOF while parsing a value at line 1 column 1000005");

  std::string objects;
  for (std::size_t i = 0; i < k_depth; ++i) objects += R"({"a":)";
  objects += "1" + std::string(k_depth, '}');
  // Closed million-level arrays and objects under an unknown key are skipped, and the rest of the
  // document is read normally.
  EXPECT_EQ(read_ok(R"({"x":)" + arrays + std::string(k_depth, ']') + "," + body), ArchitectureConfig{});
  EXPECT_EQ(read_ok(R"({"x":)" + objects + "," + body), ArchitectureConfig{});
  // A deep extra element of an array-form record counts as one element.
  EXPECT_EQ(error_text(read_config(R"({"layers":[],"packages":[],"rules":[["a","b",)" + objects + "\n]]}")),
            "invalid length 3, expected struct Rule with 2 elements at line 2 column 1");
}

// Both record forms are accepted in one list, unknown keys are skipped and trailing whitespace is
// allowed, just as in read_config.
TEST(PersistenceConfigReadRuleViolations, ReadsBothFormsWithTheSameRules) {
  const Result<std::vector<RuleViolation>> read = read_rule_violations(
      R"([{"from_package":"a","from_layer":"A","to_package":"b","to_layer":"B","extra":{}},["c","C","d","D"]] )");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, (std::vector<RuleViolation>{{"a", "A", "b", "B"}, {"c", "C", "d", "D"}}));

  // The top level must be an array; a map is reported at its opening brace, column 1.
  static constexpr ErrorCase k_cases[] = {
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {R"([{"from_package":"a"}])", "missing field `from_layer` at line 1 column 21"},
      {R"([["a","b","c"]])", "invalid length 3, expected struct RuleViolation with 4 elements at line 1 column 14"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"[", "EOF while parsing a value at line 1 column 1"},
  };
  for (const ErrorCase& c : k_cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(error_text(read_rule_violations(c.json)), c.message);
  }
}

}  // namespace
}  // namespace quillmark::persistence
