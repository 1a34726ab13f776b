# Checks how cmake/embed_assets.cmake treats its output file and bad input:
#   cmake -DGENERATOR=<embed_assets.cmake> -DFIXTURE=<dir> -DWORK_DIR=<scratch dir> -P generator_behaviour.cmake
# An unchanged input must leave the output untouched (so nothing recompiles),
# a changed input must rewrite it, and a directory without files must fail.

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/empty")
file(COPY "${FIXTURE}/" DESTINATION "${WORK_DIR}/input")
set(out "${WORK_DIR}/files.cpp")

function(generate input expected_result)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DINPUT_DIR=${input} -DOUTPUT=${out} -P "${GENERATOR}"
                  RESULT_VARIABLE result ERROR_VARIABLE stderr OUTPUT_QUIET)
  if(expected_result STREQUAL "success" AND NOT result EQUAL 0)
    message(FATAL_ERROR "generating from ${input} failed: ${stderr}")
  endif()
  # CMake wraps long messages; compare them with the white space folded.
  string(REGEX REPLACE "[ \n]+" " " stderr "${stderr}")
  set(stderr "${stderr}" PARENT_SCOPE)
  set(result "${result}" PARENT_SCOPE)
endfunction()

generate("${WORK_DIR}/input" success)
file(READ "${out}" first)
# Back-date the output; an identical regeneration must not touch it.
execute_process(COMMAND touch -d "2001-01-01 00:00:00" "${out}" COMMAND_ERROR_IS_FATAL ANY)
generate("${WORK_DIR}/input" success)
file(TIMESTAMP "${out}" year "%Y")
if(NOT year STREQUAL "2001")
  message(FATAL_ERROR "an unchanged input rewrote ${out}")
endif()
if(EXISTS "${out}.tmp")
  message(FATAL_ERROR "${out}.tmp was left behind")
endif()

file(APPEND "${WORK_DIR}/input/apple.txt" "one more line\n")
generate("${WORK_DIR}/input" success)
file(TIMESTAMP "${out}" year "%Y")
file(READ "${out}" second)
if(year STREQUAL "2001" OR first STREQUAL second)
  message(FATAL_ERROR "a changed input did not rewrite ${out}")
endif()
string(FIND "${second}" "\"one more line\\n\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the changed file's new line is missing from ${out}")
endif()

function(expect_failure input message)
  generate("${input}" failure)
  string(FIND "${stderr}" "${message}" at)
  if(result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "${input}: expected a failure with \"${message}\", got result ${result} and: ${stderr}")
  endif()
endfunction()
expect_failure("${WORK_DIR}/empty" "embed_assets.cmake: no files to embed in ${WORK_DIR}/empty")
expect_failure("${WORK_DIR}/missing" "embed_assets.cmake: ${WORK_DIR}/missing is not a directory")
file(READ "${out}" third)
if(NOT third STREQUAL second)
  message(FATAL_ERROR "a failed run changed ${out}")
endif()
message(STATUS "embed_assets.cmake: output handling and input errors as expected")
