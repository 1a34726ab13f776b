/*
 * Wraps a rapidjson Writer that appends compact JSON to a StringBuffer behind a private Impl.
 * Callers must issue tokens in a well-formed order: a key before each value inside an object, and
 * starts matched by ends. take() copies the finished text out and resets both buffer and writer,
 * so the object can write another document.
 */
#include "util/json_writer.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace quillmark::util {

// The writer holds a reference to the buffer, so the buffer is declared first and is constructed
// before it.
struct JsonWriter::Impl {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
};

JsonWriter::JsonWriter() : m_impl(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, as unique_ptr's deleter requires.
JsonWriter::~JsonWriter() = default;

void JsonWriter::start_object() { m_impl->writer.StartObject(); }
void JsonWriter::end_object() { m_impl->writer.EndObject(); }
void JsonWriter::start_array() { m_impl->writer.StartArray(); }
void JsonWriter::end_array() { m_impl->writer.EndArray(); }
void JsonWriter::key(std::string_view name) {
  // The length is passed explicitly, so the view needs no terminating NUL.
  m_impl->writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}
void JsonWriter::string(std::string_view value) {
  m_impl->writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}
void JsonWriter::string_array(std::span<const std::string> values) {
  start_array();
  for (const std::string& value : values) string(value);
  end_array();
}
void JsonWriter::boolean(bool value) { m_impl->writer.Bool(value); }
void JsonWriter::integer(std::int64_t value) { m_impl->writer.Int64(value); }
void JsonWriter::unsigned_integer(std::uint64_t value) { m_impl->writer.Uint64(value); }
void JsonWriter::raw_number(std::string_view text) {
  // Written without checking that the text is a valid JSON number.
  m_impl->writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}
void JsonWriter::null() { m_impl->writer.Null(); }

std::string JsonWriter::take() {
  std::string text(m_impl->buffer.GetString(), m_impl->buffer.GetSize());
  m_impl->buffer.Clear();
  // Without Reset the writer would still count its root value as complete and reject the next
  // document.
  m_impl->writer.Reset(m_impl->buffer);
  return text;
}

}  // namespace quillmark::util
