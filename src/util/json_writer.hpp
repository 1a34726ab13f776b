#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quillmark::util {

// Compact JSON output (no whitespace between tokens, non-ASCII written as UTF-8),
// for the documents that are only ever written.
class JsonWriter {
 public:
  JsonWriter();
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void start_object();
  void end_object();
  void start_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view value);
  void string_array(std::span<const std::string> values);
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  // A number already rendered as JSON text, written as it stands.
  void raw_number(std::string_view text);
  void null();

  // The text written so far; the writer is left empty.
  std::string take();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The compact JSON text of `value`, written by the `write_json(JsonWriter&, const T&)`
// declared beside its type (found by argument-dependent lookup).
template <class T>
std::string to_json_text(const T& value) {
  JsonWriter writer;
  write_json(writer, value);
  return writer.take();
}

}  // namespace quillmark::util
