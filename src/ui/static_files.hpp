#pragma once

#include <span>
#include <string_view>

#include "ui/embedded_files.hpp"
#include "ui/http.hpp"

namespace quillmark::ui {

// Answers any request outside the API from the web application's files: the named
// file, else "{name}/index.html", else "index.html" (so the app's router takes deep
// links). The path is used as it stands in the request line, without the query.
Response static_file_handler(const Request& request, std::span<const EmbeddedFile> files);

// The media type of a file name by its extension; "application/octet-stream" when unknown.
std::string_view media_type(std::string_view name);

}  // namespace quillmark::ui
