#pragma once

#include <span>
#include <string_view>

namespace quillmark::ui {

// One file of the web application's build output, compiled into the program.
struct EmbeddedFile {
  std::string_view path;  // relative, '/'-separated, no leading '/'
  std::string_view contents;
};

// The web application's files, sorted by path in byte order. Defined by the generated
// table of the `quillmark_assets` library, which only the executable links.
std::span<const EmbeddedFile> embedded_files();

// The file of `files` (sorted by path) named `name`, with every '\' read as '/';
// binary search, exact comparison.
const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view name);

}  // namespace quillmark::ui
