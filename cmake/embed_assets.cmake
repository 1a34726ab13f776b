# Generates the C++ table of embedded web application files, the definition of
# quillmark::ui::embedded_files() declared in src/ui/embedded_files.hpp.
#
#   cmake -DINPUT_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_assets.cmake
#
# Every regular file below INPUT_DIR becomes one entry {path, contents}, path
# relative to INPUT_DIR with '/' separators, sorted in byte order so that the
# lookup can binary-search. Contents are split string literals: printable ASCII
# stays readable, every other byte is escaped. This runs at build time, because
# the web build's file names carry content hashes. OUTPUT is rewritten only when
# its text changes, so an unchanged web build recompiles nothing.

cmake_minimum_required(VERSION 3.25)

foreach(var IN ITEMS INPUT_DIR OUTPUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "embed_assets.cmake: -D${var}=... is required")
  endif()
endforeach()
get_filename_component(INPUT_DIR "${INPUT_DIR}" ABSOLUTE)
get_filename_component(OUTPUT "${OUTPUT}" ABSOLUTE)
if(NOT IS_DIRECTORY "${INPUT_DIR}")
  message(FATAL_ERROR "embed_assets.cmake: ${INPUT_DIR} is not a directory")
endif()

# Source bytes per string literal piece; lines also break after each newline.
set(_piece_bytes 64)

string(ASCII 1 _split)  # piece separator; raw byte 1 never survives escaping
math(EXPR _piece_hex "${_piece_bytes} * 2")
string(REPEAT "." ${_piece_hex} _piece_pattern)

# Escapes every byte that would not be a plain printable character. Escapes are
# two-digit hex, so a following hex digit would extend them; those get an
# empty "" between them. Done with whole-string replacements: a loop over the
# bytes in CMake would take minutes on a few megabytes of scripts.
function(_qm_to_literal hex out_var)
  string(TOLOWER "${hex}" s)
  string(REGEX REPLACE "(${_piece_pattern})" "\\1${_split}" s "${s}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" s "${s}")
  # Printable characters except '"' (0x22), '?' (0x3f: "??=" would read as a
  # trigraph to some compilers) and '\' (0x5c), which stay escaped until the
  # end: once a '\' is written back, "\xHH" could be matched across it.
  foreach(code RANGE 32 126)
    if(code EQUAL 34 OR code EQUAL 63 OR code EQUAL 92)
      continue()
    endif()
    math(EXPR lo "${code} % 16" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR hi "${code} / 16" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hi}" 2 1 hi)
    string(SUBSTRING "${lo}" 2 1 lo)
    string(ASCII ${code} char)
    string(REPLACE "\\x${hi}${lo}" "${char}" s "${s}")
  endforeach()
  string(REPLACE "\\x09" "\\t" s "${s}")
  string(REPLACE "\\x0d" "\\r" s "${s}")
  string(REPLACE "\\x0a" "\\n${_split}" s "${s}")
  string(REPLACE "\\x22" "\\\"" s "${s}")
  string(REPLACE "\\x3f" "\\?" s "${s}")
  string(REGEX REPLACE "(\\\\x[0-9a-f][0-9a-f])([0-9A-Fa-f])" "\\1\"\"\\2" s "${s}")
  string(REPLACE "\\x5c" "\\\\" s "${s}")
  string(REGEX REPLACE "${_split}+" "${_split}" s "${s}")
  string(REGEX REPLACE "${_split}$" "" s "${s}")
  string(REPLACE "${_split}" "\"\n    \"" s "${s}")
  set(${out_var} "\"${s}\"" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${INPUT_DIR}" "${INPUT_DIR}/*")
# A ';' or '[' in a name would corrupt the CMake list; every entry must still
# name an existing file.
foreach(name IN LISTS _files)
  if(NOT EXISTS "${INPUT_DIR}/${name}" OR IS_DIRECTORY "${INPUT_DIR}/${name}")
    message(FATAL_ERROR "embed_assets.cmake: cannot embed '${name}' from ${INPUT_DIR}: unsupported file name")
  endif()
endforeach()
list(LENGTH _files _count)
if(_count EQUAL 0)
  message(FATAL_ERROR "embed_assets.cmake: no files to embed in ${INPUT_DIR}")
endif()
# STRING order compares std::string values, i.e. unsigned bytes, the same
# order as std::string_view's operator< used by the lookup.
list(SORT _files COMPARE STRING CASE SENSITIVE)

set(_data "")
set(_table "")
set(_index 0)
foreach(name IN LISTS _files)
  file(READ "${INPUT_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  _qm_to_literal("${hex}" literal)
  string(HEX "${name}" name_hex)
  _qm_to_literal("${name_hex}" name_literal)
  string(APPEND _data "constexpr char k_file_${_index}[] =\n    ${literal};\n")
  string(APPEND _table "    {${name_literal}, std::string_view(k_file_${_index}, ${size})},\n")
  math(EXPR _index "${_index} + 1")
endforeach()

set(_text "// Generated from the web application's build output by cmake/embed_assets.cmake.
// Do not edit.
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

#include \"ui/embedded_files.hpp\"

namespace quillmark::ui {

namespace {

${_data}
// Sorted by path in byte order.
constexpr EmbeddedFile k_embedded_files[] = {
${_table}};
constexpr std::size_t k_embedded_file_count = std::size(k_embedded_files);

}  // namespace

std::span<const EmbeddedFile> embedded_files() { return {k_embedded_files, k_embedded_file_count}; }

}  // namespace quillmark::ui
")

file(WRITE "${OUTPUT}.tmp" "${_text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
