#include "persistence/config.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "util/json_writer.hpp"
#include "util/quoted.hpp"

namespace quillmark::persistence {
namespace {

using namespace std::string_view_literals;

// ---------------------------------------------------------------------------
// Schema: key names in declaration order and the fields they map to. The same
// tables drive reading and writing, so both always agree on the key order.

template <class T>
struct Schema;

template <>
struct Schema<ArchitectureConfig> {
  static constexpr std::string_view name = "ArchitectureConfig";
  static constexpr std::array keys{"layers"sv,           "packages"sv, "rules"sv,
                                   "planned_packages"sv, "domains"sv,  "rule_violations"sv};
  static constexpr unsigned optional_mask = 0;
  static auto fields(auto& r) {
    return std::tie(r.layers, r.packages, r.rules, r.planned_packages, r.domains, r.rule_violations);
  }
};

template <>
struct Schema<Layer> {
  static constexpr std::string_view name = "Layer";
  static constexpr std::array keys{"name"sv, "description"sv, "packages"sv};
  static constexpr unsigned optional_mask = 0;
  static auto fields(auto& r) { return std::tie(r.name, r.description, r.packages); }
};

template <>
struct Schema<Package> {
  static constexpr std::string_view name = "Package";
  static constexpr std::array keys{"name"sv, "dependencies"sv, "focus"sv, "description"sv};
  // `focus` may be left out of the object form; it then means "no focus".
  static constexpr unsigned optional_mask = 1U << 2;
  static auto fields(auto& r) { return std::tie(r.name, r.dependencies, r.focus, r.description); }
};

template <>
struct Schema<Domain> {
  static constexpr std::string_view name = "Domain";
  static constexpr std::array keys{"name"sv, "description"sv, "dsl"sv, "domain_type"sv, "packages"sv};
  static constexpr unsigned optional_mask = 0;
  static auto fields(auto& r) { return std::tie(r.name, r.description, r.dsl, r.domain_type, r.packages); }
};

template <>
struct Schema<Rule> {
  static constexpr std::string_view name = "Rule";
  static constexpr std::array keys{"from"sv, "to"sv};
  static constexpr unsigned optional_mask = 0;
  static auto fields(auto& r) { return std::tie(r.from, r.to); }
};

template <>
struct Schema<RuleViolation> {
  static constexpr std::string_view name = "RuleViolation";
  static constexpr std::array keys{"from_package"sv, "from_layer"sv, "to_package"sv, "to_layer"sv};
  static constexpr unsigned optional_mask = 0;
  static auto fields(auto& r) { return std::tie(r.from_package, r.from_layer, r.to_package, r.to_layer); }
};

template <>
struct Schema<Baseline> {
  static constexpr std::string_view name = "Baseline";
  static constexpr std::array keys{"accepted"sv};
  static constexpr unsigned optional_mask = 0;
  static auto fields(auto& r) { return std::tie(r.accepted); }
};

template <>
struct Schema<AcceptedViolation> {
  static constexpr std::string_view name = "AcceptedViolation";
  static constexpr std::array keys{"from"sv, "to"sv, "reason"sv};
  // An entry written by hand may leave its reason out; it is then empty.
  static constexpr unsigned optional_mask = 1U << 2;
  static auto fields(auto& r) { return std::tie(r.from, r.to, r.reason); }
};

// Records read strictly: an unknown key or the array form is refused rather than
// skipped, because the baseline is rewritten by the program and a key it dropped
// (a misspelt `reason`) would be lost without a word.
template <class T>
constexpr bool k_strict = false;
template <>
constexpr bool k_strict<Baseline> = true;
template <>
constexpr bool k_strict<AcceptedViolation> = true;

template <class T>
concept Record = requires {
  Schema<T>::keys;
};

constexpr std::array k_focus_names{"Technical"sv, "Business"sv};
constexpr std::array k_domain_type_names{"Core"sv, "Supporting"sv, "Generic"sv};

std::string_view focus_name(PackageFocus focus) { return k_focus_names[static_cast<std::size_t>(focus)]; }

std::string_view domain_type_name(DomainType type) { return k_domain_type_names[static_cast<std::size_t>(type)]; }

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// ---------------------------------------------------------------------------
// Reading

// Where the next JSON value goes. `Skip` stands for a value nobody keeps: the
// value of an unknown key or an element beyond a record's array form.
struct Skip {};

using Slot = std::variant<Skip, std::string*, std::vector<std::string>*, std::optional<PackageFocus>*, DomainType*,
                          ArchitectureConfig*, Layer*, Package*, Domain*, Rule*, RuleViolation*, Baseline*,
                          AcceptedViolation*, std::vector<Layer>*, std::vector<Package>*, std::vector<Domain>*,
                          std::vector<Rule>*, std::vector<RuleViolation>*, std::vector<AcceptedViolation>*>;

template <class... F>
Slot slot_at(std::tuple<F&...> fields, std::size_t index) {
  Slot slot;
  std::size_t i = 0;
  std::apply([&](F&... field) { ((i++ == index ? void(slot = &field) : void()), ...); }, fields);
  return slot;
}

// What a slot accepts, as named in type errors.
std::string expected_text(const Slot& slot) {
  return std::visit(Overloaded{
                        [](Skip) { return std::string(); },
                        [](std::string*) { return std::string("a string"); },
                        [](std::optional<PackageFocus>*) { return std::string("enum PackageFocus"); },
                        [](DomainType*) { return std::string("enum DomainType"); },
                        []<class T>(std::vector<T>*) { return std::string("a sequence"); },
                        []<Record T>(T*) { return fmt::format("struct {}", Schema<T>::name); },
                    },
                    slot);
}

// RapidJSON decodes a `\uDC00`-style escape without a preceding high surrogate
// into the UTF-8 form of the surrogate itself, which is not valid UTF-8 and
// would make the next save unreadable. Raw input bytes are validated by the
// reader, so such a sequence can only come from an escape.
bool has_lone_trailing_surrogate(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
      return true;
    }
  }
  return false;
}

// RapidJSON input stream over a byte range that need not be NUL-terminated.
// The reader treats '\0' as the end, so an embedded NUL also stops it; the
// error translation tells both apart by the offset.
class Input {
 public:
  using Ch = char;

  explicit Input(std::string_view text) : m_begin(text.data()), m_cur(text.data()), m_end(text.data() + text.size()) {}

  Ch Peek() const { return m_cur != m_end ? *m_cur : '\0'; }
  Ch Take() { return m_cur != m_end ? *m_cur++ : '\0'; }
  std::size_t Tell() const { return static_cast<std::size_t>(m_cur - m_begin); }

  // Only in-situ parsing writes to the input stream; this reader never does.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  const char* m_begin;
  const char* m_cur;
  const char* m_end;
};

template <class T>
struct RecordFrame {
  T* record;
  bool array_form;
  std::size_t index = 0;  // next element in array form
  unsigned seen = 0;      // keys already given in object form
  std::size_t start = 0;  // offset of the opening bracket
};

template <class T>
struct ListFrame {
  std::vector<T>* list;
};

using Frame = std::variant<RecordFrame<ArchitectureConfig>, RecordFrame<Layer>, RecordFrame<Package>,
                           RecordFrame<Domain>, RecordFrame<Rule>, RecordFrame<RuleViolation>, RecordFrame<Baseline>,
                           RecordFrame<AcceptedViolation>, ListFrame<std::string>, ListFrame<Layer>, ListFrame<Package>,
                           ListFrame<Domain>, ListFrame<Rule>, ListFrame<RuleViolation>, ListFrame<AcceptedViolation>>;

struct Failure {
  std::string message;
  std::size_t offset;
  ReadErrorKind kind;
};

// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
template <std::size_t N>
std::string expected_keys(const std::array<std::string_view, N>& keys) {
  if constexpr (N == 1) {
    return fmt::format("expected `{}`", keys[0]);
  } else if constexpr (N == 2) {
    return fmt::format("expected `{}` or `{}`", keys[0], keys[1]);
  } else {
    std::string text = "expected one of ";
    for (std::size_t i = 0; i < N; ++i) text += fmt::format("{}`{}`", i == 0 ? "" : ", ", keys[i]);
    return text;
  }
}

// SAX handler that fills the records while RapidJSON parses. Nesting is kept
// on a heap vector that is at most four records/lists deep; values that are
// skipped only move a counter, so no input depth can exhaust the call stack.
class TypedHandler {
 public:
  // `out_of_range` holds the start offsets of numbers too large to read, which
  // the input carries neutralised (see neutralise_huge_numbers).
  TypedHandler(const Input& input, Slot root, std::span<const std::size_t> out_of_range = {})
      : m_input(input), m_out_of_range(out_of_range), m_pending(root) {}

  const std::optional<Failure>& failure() const { return m_failure; }

  bool Null() {
    if (m_skip_depth > 0) return true;
    const Slot slot = next_slot();
    if (auto* focus = std::get_if<std::optional<PackageFocus>*>(&slot)) {
      (*focus)->reset();
      return true;
    }
    return mismatch(slot, [] { return std::string("null"); });
  }

  bool Bool(bool value) {
    if (m_skip_depth > 0) return true;
    return mismatch(next_slot(), [&] { return fmt::format("boolean `{}`", value); });
  }

  // Numbers arrive as their source text (kParseNumbersAsStringsFlag); the
  // typed entry points exist for the handler concept only.
  bool Int(int value) { return number(fmt::format("{}", value), false); }
  bool Uint(unsigned value) { return number(fmt::format("{}", value), false); }
  bool Int64(std::int64_t value) { return number(fmt::format("{}", value), false); }
  bool Uint64(std::uint64_t value) { return number(fmt::format("{}", value), false); }
  bool Double(double value) { return number(fmt::format("{}", value), true); }

  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view number_text(text, length);
    const std::size_t start = m_input.Tell() - length;
    if (std::binary_search(m_out_of_range.begin(), m_out_of_range.end(), start)) {
      // Only a value the records would keep has to be read; a skipped one may be any number.
      if (m_skip_depth > 0 || std::holds_alternative<Skip>(next_slot())) return true;
      return fail_syntax("number out of range", start);
    }
    return number(number_text, number_text.find_first_of(".eE") != std::string_view::npos);
  }

  bool String(const char* data, rapidjson::SizeType length, bool) {
    const std::string_view text(data, length);
    if (has_lone_trailing_surrogate(text)) return fail_syntax("lone trailing surrogate in hex escape", scalar_offset());
    if (m_skip_depth > 0) return true;
    const Slot slot = next_slot();
    return std::visit(Overloaded{
                          [](Skip) { return true; },
                          [&](std::string* target) {
                            target->assign(text);
                            return true;
                          },
                          [&](std::optional<PackageFocus>* target) {
                            const auto* found = std::find(k_focus_names.begin(), k_focus_names.end(), text);
                            if (found == k_focus_names.end()) {
                              return fail(fmt::format("unknown variant `{}`, expected `Technical` or `Business`", text),
                                          scalar_offset());
                            }
                            *target = static_cast<PackageFocus>(found - k_focus_names.begin());
                            return true;
                          },
                          [&](DomainType* target) {
                            const auto* found = std::find(k_domain_type_names.begin(), k_domain_type_names.end(), text);
                            if (found == k_domain_type_names.end()) {
                              return fail(fmt::format("unknown variant `{}`, expected one of `Core`, `Supporting`, "
                                                      "`Generic`",
                                                      text),
                                          scalar_offset());
                            }
                            *target = static_cast<DomainType>(found - k_domain_type_names.begin());
                            return true;
                          },
                          [&](auto) { return mismatch(slot, [&] { return "string " + util::quoted(text); }); },
                      },
                      slot);
  }

  bool StartObject() {
    if (m_skip_depth > 0) {
      ++m_skip_depth;
      return true;
    }
    const Slot slot = next_slot();
    return std::visit(Overloaded{
                          [&](Skip) {
                            m_skip_depth = 1;
                            return true;
                          },
                          [&]<Record T>(T* record) {
                            m_frames.emplace_back(RecordFrame<T>{record, false, 0, 0, container_offset()});
                            return true;
                          },
                          [&](auto) { return type_error(slot, "map", container_offset()); },
                      },
                      slot);
  }

  bool StartArray() {
    if (m_skip_depth > 0) {
      ++m_skip_depth;
      return true;
    }
    const Slot slot = next_slot();
    return std::visit(Overloaded{
                          [&](Skip) {
                            m_skip_depth = 1;
                            return true;
                          },
                          [&]<Record T>(T* record) {
                            if constexpr (k_strict<T>) {
                              return type_error(slot, "sequence", container_offset());
                            } else {
                              m_frames.emplace_back(RecordFrame<T>{record, true, 0, 0, container_offset()});
                              return true;
                            }
                          },
                          [&]<class T>(std::vector<T>* list) {
                            m_frames.emplace_back(ListFrame<T>{list});
                            return true;
                          },
                          [&](auto) { return type_error(slot, "sequence", container_offset()); },
                      },
                      slot);
  }

  bool Key(const char* data, rapidjson::SizeType length, bool) {
    const std::string_view key(data, length);
    if (has_lone_trailing_surrogate(key)) return fail_syntax("lone trailing surrogate in hex escape", scalar_offset());
    if (m_skip_depth > 0) return true;
    // Objects are only entered as records (or skipped), so the top frame is
    // the record this key belongs to.
    return std::visit(Overloaded{
                          [&]<class T>(RecordFrame<T>& frame) { return record_key(frame, key); },
                          [](auto&) { return true; },
                      },
                      m_frames.back());
  }

  bool EndObject(rapidjson::SizeType) {
    if (m_skip_depth > 0) {
      --m_skip_depth;
      return true;
    }
    const bool ok = std::visit(Overloaded{
                                   [&]<class T>(RecordFrame<T>& frame) { return record_end_object(frame); },
                                   [](auto&) { return true; },
                               },
                               m_frames.back());
    m_frames.pop_back();
    return ok;
  }

  bool EndArray(rapidjson::SizeType) {
    if (m_skip_depth > 0) {
      --m_skip_depth;
      return true;
    }
    const bool ok = std::visit(Overloaded{
                                   [&]<class T>(RecordFrame<T>& frame) { return record_end_array(frame); },
                                   [](auto&) { return true; },
                               },
                               m_frames.back());
    m_frames.pop_back();
    return ok;
  }

 private:
  // RapidJSON reports a bracket before consuming it, and a scalar after its
  // last character; errors point at that bracket or that last character.
  std::size_t container_offset() const { return m_input.Tell(); }
  std::size_t scalar_offset() const { return m_input.Tell() - 1; }

  bool fail(std::string message, std::size_t offset) {
    m_failure = Failure{std::move(message), offset, ReadErrorKind::data};
    return false;
  }

  bool fail_syntax(std::string message, std::size_t offset) {
    m_failure = Failure{std::move(message), offset, ReadErrorKind::syntax};
    return false;
  }

  bool type_error(const Slot& slot, std::string_view found, std::size_t offset) {
    return fail(fmt::format("invalid type: {}, expected {}", found, expected_text(slot)), offset);
  }

  // A scalar where `slot` wants something else; `found` is only formatted
  // when the value is actually kept.
  template <class Describe>
  bool mismatch(const Slot& slot, Describe found) {
    if (std::holds_alternative<Skip>(slot)) return true;
    return type_error(slot, found(), scalar_offset());
  }

  bool number(std::string_view text, bool floating) {
    if (m_skip_depth > 0) return true;
    return mismatch(next_slot(), [&] { return fmt::format("{} `{}`", floating ? "floating point" : "integer", text); });
  }

  Slot next_slot() {
    if (m_has_pending) {
      m_has_pending = false;
      return m_pending;
    }
    if (m_frames.empty()) return Skip{};
    return std::visit(Overloaded{
                          // Only array-form records get here: in object form every value follows its key.
                          []<class T>(RecordFrame<T>& frame) -> Slot {
                            const std::size_t index = frame.index++;
                            if (index >= Schema<T>::keys.size()) return Skip{};
                            return slot_at(Schema<T>::fields(*frame.record), index);
                          },
                          []<class T>(ListFrame<T>& frame) -> Slot { return &frame.list->emplace_back(); },
                      },
                      m_frames.back());
  }

  template <class T>
  bool record_key(RecordFrame<T>& frame, std::string_view key) {
    constexpr auto& keys = Schema<T>::keys;
    m_has_pending = true;
    const auto* found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) {
      if constexpr (k_strict<T>) {
        return fail(fmt::format("unknown field `{}`, {}", key, expected_keys(keys)), scalar_offset());
      }
      m_pending = Skip{};
      return true;
    }
    const auto index = static_cast<std::size_t>(found - keys.begin());
    const unsigned bit = 1U << index;
    if ((frame.seen & bit) != 0) return fail(fmt::format("duplicate field `{}`", key), scalar_offset());
    frame.seen |= bit;
    m_pending = slot_at(Schema<T>::fields(*frame.record), index);
    return true;
  }

  template <class T>
  bool record_end_object(const RecordFrame<T>& frame) {
    constexpr auto& keys = Schema<T>::keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const unsigned bit = 1U << i;
      if ((frame.seen & bit) == 0 && (Schema<T>::optional_mask & bit) == 0) {
        return fail(fmt::format("missing field `{}`", keys[i]), container_offset());
      }
    }
    if constexpr (std::is_same_v<T, AcceptedViolation>) {
      // Two entries for one pair would give the pair two reasons; which one holds?
      const AcceptedViolation& entry = *frame.record;
      if (!m_accepted_pairs.emplace(entry.from, entry.to).second) {
        return fail(fmt::format("duplicate accepted violation `{}` -> `{}`", entry.from, entry.to), frame.start);
      }
    }
    return true;
  }

  template <class T>
  bool record_end_array(const RecordFrame<T>& frame) {
    constexpr std::size_t size = Schema<T>::keys.size();
    if (frame.index != size) {
      return fail(
          fmt::format("invalid length {}, expected struct {} with {} elements", frame.index, Schema<T>::name, size),
          container_offset());
    }
    return true;
  }

  const Input& m_input;
  std::span<const std::size_t> m_out_of_range;
  std::vector<Frame> m_frames;
  Slot m_pending;
  bool m_has_pending = true;  // the root slot comes first
  std::size_t m_skip_depth = 0;
  std::optional<Failure> m_failure;
  std::set<std::pair<std::string, std::string>> m_accepted_pairs;
};

// " at line {line} column {column}" for the byte at `offset`; at the end of
// the input the column counts the bytes of the last line.
std::string position_suffix(std::string_view text, std::size_t offset) {
  const bool at_end = offset >= text.size();
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t column = offset - line_start + (at_end ? 0 : 1);
  return fmt::format(" at line {} column {}", line, column);
}

std::string syntax_message(rapidjson::ParseErrorCode code, std::string_view text, std::size_t offset) {
  const bool at_end = offset >= text.size();
  constexpr std::string_view control = "control character (\\u0000-\\u001F) found while parsing a string";
  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty:
    case rapidjson::kParseErrorValueInvalid:
      return at_end ? "EOF while parsing a value" : "expected value";
    case rapidjson::kParseErrorObjectMissName:
      return at_end ? "EOF while parsing an object" : "key must be a string";
    case rapidjson::kParseErrorObjectMissColon:
      return at_end ? "EOF while parsing an object" : "expected `:`";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return at_end ? "EOF while parsing an object" : "expected `,` or `}`";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return at_end ? "EOF while parsing a list" : "expected `,` or `]`";
    case rapidjson::kParseErrorStringMissQuotationMark:
      return at_end ? "EOF while parsing a string" : std::string(control);
    case rapidjson::kParseErrorStringEscapeInvalid:
      // Also raised for a raw control character inside a string.
      return !at_end && text[offset] == '\\' ? "invalid escape" : std::string(control);
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
      return "invalid escape";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
      return "lone leading surrogate in hex escape";
    case rapidjson::kParseErrorStringInvalidEncoding:
      return "invalid UTF-8 in string";
    case rapidjson::kParseErrorNumberTooBig:
      return "number out of range";
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent:
      return at_end ? "EOF while parsing a value" : "invalid number";
    case rapidjson::kParseErrorDocumentRootNotSingular:
      return "trailing characters";
    default:
      return rapidjson::GetParseError_En(code);
  }
}

// The JSON number at `start`, as far as its characters go.
std::size_t number_end(std::string_view json, std::size_t start) {
  std::size_t end = start;
  while (end < json.size() && std::string_view("+-.0123456789eE").find(json[end]) != std::string_view::npos) ++end;
  return end;
}

bool is_too_big(std::string_view number) {
  const std::string text(number);
  rapidjson::StringStream stream(text.c_str());
  rapidjson::BaseReaderHandler<> ignore;
  rapidjson::Reader reader;
  return reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag>(stream, ignore)
             .Code() == rapidjson::kParseErrorNumberTooBig;
}

// RapidJSON refuses a number beyond the double range wherever it stands, but a
// key the records do not have may hold any value. Each such number is replaced
// by a zero of the same length (so every offset stays), and its start is
// returned, sorted, for the handler to refuse it only where a record reads it.
std::vector<std::size_t> neutralise_huge_numbers(std::string& json) {
  std::vector<std::size_t> starts;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    const std::size_t end = number_end(json, i);
    const std::size_t digits_start = c == '-' ? i + 1 : i;
    // A number too big has at least five characters ("1e309"), so "0." fits.
    if (end - digits_start >= 3 && is_too_big(std::string_view(json).substr(i, end - i))) {
      json.replace(digits_start, end - digits_start, "0." + std::string(end - digits_start - 2, '0'));
      starts.push_back(i);
    }
    i = end - 1;
  }
  return starts;
}

template <class T>
std::expected<T, ReadError> read_document_once(std::string_view json, std::string_view text,
                                               std::span<const std::size_t> out_of_range,
                                               rapidjson::ParseErrorCode& syntax_code) {
  const auto error = [&](ReadErrorKind kind, std::string message, std::size_t offset) {
    return std::unexpected(ReadError{kind, message + position_suffix(json, offset)});
  };
  T value{};
  Input input(text);
  TypedHandler handler(input, Slot(&value), out_of_range);
  rapidjson::Reader reader;
  // Iterative parsing keeps nesting on the heap; numbers stay text because
  // they are only ever shown in messages; the end of the document is checked
  // below so that an embedded NUL is not mistaken for the end of the input.
  constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                             rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag;
  const rapidjson::ParseResult result = reader.Parse<flags>(input, handler);
  syntax_code = rapidjson::kParseErrorNone;
  if (result.IsError()) {
    if (result.Code() == rapidjson::kParseErrorTermination && handler.failure()) {
      const Failure& failure = *handler.failure();
      return error(failure.kind, failure.message, failure.offset);
    }
    syntax_code = result.Code();
    return error(ReadErrorKind::syntax, syntax_message(result.Code(), json, result.Offset()), result.Offset());
  }
  std::size_t rest = input.Tell();
  while (rest < json.size() && (json[rest] == ' ' || json[rest] == '\t' || json[rest] == '\r' || json[rest] == '\n')) {
    ++rest;
  }
  if (rest < json.size()) return error(ReadErrorKind::syntax, "trailing characters", rest);
  return value;
}

template <class T>
std::expected<T, ReadError> read_document(std::string_view json) {
  rapidjson::ParseErrorCode code{};
  auto value = read_document_once<T>(json, json, {}, code);
  if (value || code != rapidjson::kParseErrorNumberTooBig) return value;
  // Rare: read again with the huge numbers neutralised, refused only where kept.
  std::string neutralised(json);
  const std::vector<std::size_t> out_of_range = neutralise_huge_numbers(neutralised);
  return read_document_once<T>(json, neutralised, out_of_range, code);
}

// ---------------------------------------------------------------------------
// Writing

template <class Writer>
void write_value(Writer& writer, const std::string& text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

template <class Writer>
void write_value(Writer& writer, const std::optional<PackageFocus>& focus) {
  if (!focus) {
    writer.Null();
    return;
  }
  const std::string_view name = focus_name(*focus);
  writer.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

template <class Writer>
void write_value(Writer& writer, DomainType type) {
  const std::string_view name = domain_type_name(type);
  writer.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

template <class Writer, Record T>
void write_value(Writer& writer, const T& record);

template <class Writer, class T>
void write_value(Writer& writer, const std::vector<T>& list) {
  writer.StartArray();
  for (const T& element : list) write_value(writer, element);
  writer.EndArray();
}

template <class Writer, Record T>
void write_value(Writer& writer, const T& record) {
  writer.StartObject();
  std::size_t index = 0;
  std::apply(
      [&](const auto&... field) {
        ((writer.Key(Schema<T>::keys[index].data(), static_cast<rapidjson::SizeType>(Schema<T>::keys[index].size())),
          write_value(writer, field), ++index),
         ...);
      },
      Schema<T>::fields(record));
  writer.EndObject();
}

// The compact writer shared with every other wire document, seen through the
// RapidJSON writer interface that `write_value` uses for the pretty file form too.
struct CompactWriter {
  util::JsonWriter& out;
  void StartObject() { out.start_object(); }
  void EndObject() { out.end_object(); }
  void StartArray() { out.start_array(); }
  void EndArray() { out.end_array(); }
  void Key(const char* text, rapidjson::SizeType size) { out.key({text, size}); }
  void String(const char* text, rapidjson::SizeType size) { out.string({text, size}); }
  void Null() { out.null(); }
};

}  // namespace

std::expected<ArchitectureConfig, ReadError> read_config_classified(std::string_view json) {
  return read_document<ArchitectureConfig>(json);
}

Result<ArchitectureConfig> read_config(std::string_view json) {
  auto config = read_document<ArchitectureConfig>(json);
  if (!config) return make_error(std::move(config.error().message));
  return std::move(*config);
}

Result<std::vector<RuleViolation>> read_rule_violations(std::string_view json) {
  auto violations = read_document<std::vector<RuleViolation>>(json);
  if (!violations) return make_error(std::move(violations.error().message));
  return std::move(*violations);
}

std::expected<Baseline, ReadError> read_baseline(std::string_view json) { return read_document<Baseline>(json); }

void sort_baseline(Baseline& baseline) {
  const auto key = [](const AcceptedViolation& entry) { return std::tie(entry.from, entry.to); };
  std::stable_sort(baseline.accepted.begin(), baseline.accepted.end(),
                   [&](const AcceptedViolation& a, const AcceptedViolation& b) { return key(a) < key(b); });
  const auto repeated =
      std::unique(baseline.accepted.begin(), baseline.accepted.end(),
                  [&](const AcceptedViolation& a, const AcceptedViolation& b) { return key(a) == key(b); });
  baseline.accepted.erase(repeated, baseline.accepted.end());
}

std::string write_baseline_pretty(const Baseline& baseline) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  write_value(writer, baseline);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void write_json(util::JsonWriter& writer, const Baseline& baseline) {
  CompactWriter compact{writer};
  write_value(compact, baseline);
}

void write_json(util::JsonWriter& writer, const std::vector<AcceptedViolation>& entries) {
  CompactWriter compact{writer};
  write_value(compact, entries);
}

std::string write_config_pretty(const ArchitectureConfig& config) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  write_value(writer, config);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void write_json(util::JsonWriter& writer, const ArchitectureConfig& config) {
  CompactWriter compact{writer};
  write_value(compact, config);
}

void write_json(util::JsonWriter& writer, const std::vector<RuleViolation>& violations) {
  CompactWriter compact{writer};
  write_value(compact, violations);
}

std::string write_config_compact(const ArchitectureConfig& config) { return util::to_json_text(config); }

std::string write_rule_violations_compact(const std::vector<RuleViolation>& violations) {
  return util::to_json_text(violations);
}

}  // namespace quillmark::persistence
