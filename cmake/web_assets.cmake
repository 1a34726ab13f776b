# Builds the web application in web/ with npm and compiles its output into the
# static library quillmark_assets (the definition of
# quillmark::ui::embedded_files()). Include it from the top-level CMakeLists.txt
# after the quillmark executable is defined; it links the library into it.
#
#   npm ci         reruns only when package.json or package-lock.json change
#   npm run build  reruns only when a file of the web application changes
#   embedding      reruns after each web build, at build time, because the
#                  output's file names carry content hashes

set(QUILLMARK_ANALYTICS_SRC "" CACHE STRING
  "Address of the web analytics script that the web application loads; empty loads none")
set(QUILLMARK_ANALYTICS_DOMAIN "" CACHE STRING
  "Site name that the web analytics script reports (its data-domain attribute)")
set(QUILLMARK_DOCUMENTATION_URL "" CACHE STRING
  "Address behind the web application's Documentation link")

get_filename_component(_qm_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(_qm_web_dir "${_qm_root}/web")
set(_qm_web_out "${CMAKE_BINARY_DIR}/web")
set(_qm_web_generated "${CMAKE_BINARY_DIR}/generated/embedded_files.cpp")

find_program(QUILLMARK_NODE node)
find_program(QUILLMARK_NPM npm)
if(NOT QUILLMARK_NODE OR NOT QUILLMARK_NPM)
  message(FATAL_ERROR "Node.js and npm are needed to build the web application (apt-get install nodejs npm)")
endif()
execute_process(COMMAND "${QUILLMARK_NODE}" --version
  OUTPUT_VARIABLE _qm_node_version OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _qm_node_result)
string(REGEX REPLACE "^v" "" _qm_node_version "${_qm_node_version}")
# The web build's tools (Vite 7) need Node.js 20.19 or later.
if(NOT _qm_node_result EQUAL 0 OR _qm_node_version VERSION_LESS 20.19)
  message(FATAL_ERROR "Node.js 20.19 or later is needed to build the web application (found '${_qm_node_version}' at ${QUILLMARK_NODE})")
endif()

file(MAKE_DIRECTORY "${_qm_web_out}" "${CMAKE_BINARY_DIR}/generated")

# The build settings the web build reads, as a file whose change triggers a new
# web build; left untouched while they stay the same.
file(WRITE "${_qm_web_out}/settings.txt.tmp"
  "PUBLIC_ANALYTICS_SRC=${QUILLMARK_ANALYTICS_SRC}\n"
  "PUBLIC_ANALYTICS_DOMAIN=${QUILLMARK_ANALYTICS_DOMAIN}\n"
  "PUBLIC_DOCUMENTATION_URL=${QUILLMARK_DOCUMENTATION_URL}\n")
file(COPY_FILE "${_qm_web_out}/settings.txt.tmp" "${_qm_web_out}/settings.txt" ONLY_IF_DIFFERENT)
file(REMOVE "${_qm_web_out}/settings.txt.tmp")

add_custom_command(
  OUTPUT "${_qm_web_out}/npm-ci.stamp"
  COMMAND "${QUILLMARK_NPM}" ci --no-audit --no-fund
  COMMAND "${CMAKE_COMMAND}" -E touch "${_qm_web_out}/npm-ci.stamp"
  WORKING_DIRECTORY "${_qm_web_dir}"
  DEPENDS "${_qm_web_dir}/package.json" "${_qm_web_dir}/package-lock.json"
  COMMENT "Installing the web application's npm packages"
  VERBATIM)

file(GLOB_RECURSE _qm_web_sources CONFIGURE_DEPENDS
  "${_qm_web_dir}/src/*" "${_qm_web_dir}/static/*")
set(_qm_web_config)
foreach(name IN ITEMS package.json package-lock.json svelte.config.js vite.config.ts tsconfig.json .env .npmrc)
  if(EXISTS "${_qm_web_dir}/${name}")
    list(APPEND _qm_web_config "${_qm_web_dir}/${name}")
  endif()
endforeach()
# The app serves the README's user guide, rendered by the web build.
list(APPEND _qm_web_config "${_qm_root}/README.md")

# The settings are passed even when empty, so that a variable left in the
# calling shell's environment cannot slip into the build.
add_custom_command(
  OUTPUT "${_qm_web_out}/npm-build.stamp"
  COMMAND "${CMAKE_COMMAND}" -E env
          "PUBLIC_ANALYTICS_SRC=${QUILLMARK_ANALYTICS_SRC}"
          "PUBLIC_ANALYTICS_DOMAIN=${QUILLMARK_ANALYTICS_DOMAIN}"
          "PUBLIC_DOCUMENTATION_URL=${QUILLMARK_DOCUMENTATION_URL}"
          "${QUILLMARK_NPM}" run build
  COMMAND "${CMAKE_COMMAND}" -E touch "${_qm_web_out}/npm-build.stamp"
  WORKING_DIRECTORY "${_qm_web_dir}"
  DEPENDS "${_qm_web_out}/npm-ci.stamp" "${_qm_web_out}/settings.txt" ${_qm_web_sources} ${_qm_web_config}
  COMMENT "Building the web application"
  VERBATIM)

# The generated file is a byproduct, not the output: the generator rewrites it
# only when its text changes, and the stamp keeps the step from rerunning.
add_custom_command(
  OUTPUT "${_qm_web_out}/embed.stamp"
  BYPRODUCTS "${_qm_web_generated}"
  COMMAND "${CMAKE_COMMAND}" "-DINPUT_DIR=${_qm_web_dir}/build" "-DOUTPUT=${_qm_web_generated}"
          -P "${_qm_root}/cmake/embed_assets.cmake"
  COMMAND "${CMAKE_COMMAND}" -E touch "${_qm_web_out}/embed.stamp"
  DEPENDS "${_qm_web_out}/npm-build.stamp" "${_qm_root}/cmake/embed_assets.cmake"
  COMMENT "Embedding the web application's files"
  VERBATIM)
add_custom_target(quillmark_web DEPENDS "${_qm_web_out}/embed.stamp")

add_library(quillmark_assets STATIC "${_qm_web_generated}")
add_dependencies(quillmark_assets quillmark_web)
target_include_directories(quillmark_assets PRIVATE "${_qm_root}/src")
if(TARGET quillmark_warnings)
  target_link_libraries(quillmark_assets PRIVATE quillmark_warnings)
endif()
# Each file is one string literal, longer than the 64 KiB that -Wpedantic asks
# compilers to support; g++ has no such limit.
target_compile_options(quillmark_assets PRIVATE -Wno-overlength-strings)

if(TARGET quillmark)
  target_link_libraries(quillmark PRIVATE quillmark_assets)
endif()
