# Writes OUT, a C++ source whose quillmark::ui::definition_schema() returns the text
# of IN (the definition file's JSON Schema). Run at build time, so that an edit of the
# schema is served without reconfiguring.
file(READ "${IN}" _qm_schema)
string(FIND "${_qm_schema}" ")qm_schema\"" _qm_clash)
if(NOT _qm_clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string delimiter )qm_schema\"")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n"
  "#include \"ui/definition_schema.hpp\"\n\n"
  "namespace quillmark::ui {\n\n"
  "std::string_view definition_schema() {\n"
  "  return R\"qm_schema(${_qm_schema})qm_schema\";\n"
  "}\n\n"
  "}  // namespace quillmark::ui\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
