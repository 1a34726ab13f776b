#pragma once

// Shared by the benchmarks: how a measured figure goes into their JSON reports.

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "util/json_writer.hpp"

namespace quillmark::test_support {

// `"key":value` with the shortest text of the value; null for a figure that is not
// finite (a ratio over a zero time), which JSON cannot hold.
inline void json_number(util::JsonWriter& json, std::string_view key, double value) {
  json.key(key);
  if (std::isfinite(value)) {
    json.raw_number(fmt::format("{}", value));
  } else {
    json.null();
  }
}

}  // namespace quillmark::test_support
