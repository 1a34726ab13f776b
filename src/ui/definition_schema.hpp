#pragma once

#include <string_view>

namespace quillmark::ui {

// The JSON Schema (2020-12) of architecture-def.json, for editors; compiled in from
// schema/architecture-def.schema.json.
std::string_view definition_schema();

}  // namespace quillmark::ui
