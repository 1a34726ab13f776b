/*
 * Serves the web application's embedded files and names their media types. `media_type` takes the
 * extension of the last path segment, lowercases it and binary-searches a sorted constant table;
 * `static_file_handler` strips leading slashes from the request path and tries the named file,
 * then its `index.html`, then the root `index.html`.
 */
#include "ui/static_files.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "util/walk.hpp"

namespace quillmark::ui {

namespace {

// One table row; extensions are stored lowercase, so lookups lowercase their key first.
struct MediaType {
  std::string_view extension;
  std::string_view type;
};

// Sorted by extension for binary search.
constexpr std::array k_media_types{
    MediaType{"avif", "image/avif"},       MediaType{"css", "text/css"},
    MediaType{"csv", "text/csv"},          MediaType{"gif", "image/gif"},
    MediaType{"htm", "text/html"},         MediaType{"html", "text/html"},
    MediaType{"ico", "image/x-icon"},      MediaType{"jpeg", "image/jpeg"},
    MediaType{"jpg", "image/jpeg"},        MediaType{"js", "text/javascript"},
    MediaType{"json", "application/json"}, MediaType{"map", "application/json"},
    MediaType{"md", "text/markdown"},      MediaType{"mjs", "text/javascript"},
    MediaType{"otf", "font/otf"},          MediaType{"pdf", "application/pdf"},
    MediaType{"png", "image/png"},         MediaType{"svg", "image/svg+xml"},
    MediaType{"ttf", "font/ttf"},          MediaType{"txt", "text/plain"},
    MediaType{"wasm", "application/wasm"}, MediaType{"webmanifest", "application/manifest+json"},
    MediaType{"webp", "image/webp"},       MediaType{"woff", "font/woff"},
    MediaType{"woff2", "font/woff2"},      MediaType{"xml", "text/xml"},
};

// Checked at compile time, so a row added out of order fails the build instead of making
// `lower_bound` miss rows.
static_assert(std::is_sorted(k_media_types.begin(), k_media_types.end(),
                             [](const MediaType& a, const MediaType& b) { return a.extension < b.extension; }));

}  // namespace

std::string_view media_type(std::string_view name) {
  // Only the last segment is searched, so a dot in a directory name such as "v1.2/readme" is not
  // taken as an extension.
  const std::size_t slash = name.rfind('/');
  const std::string_view file_name = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto extension = util::file_extension(file_name);
  if (!extension) return "application/octet-stream";
  std::string key(*extension);
  // "Logo.PNG" gives the key "png" and so "image/png".
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto found = std::lower_bound(k_media_types.begin(), k_media_types.end(), key,
                                      [](const MediaType& entry, const std::string& k) { return entry.extension < k; });
  // `lower_bound` lands on the first row not below the key, so equality is still checked: "wof"
  // lands on "woff" and gets "application/octet-stream".
  if (found == k_media_types.end() || found->extension != key) return "application/octet-stream";
  return found->type;
}

Response static_file_handler(const Request& request, std::span<const EmbeddedFile> files) {
  std::string_view path = split_target(request.target()).path;
  while (path.starts_with('/')) path.remove_prefix(1);

  const std::string name(path);
  for (const std::string& candidate : {name, name + "/index.html", std::string("index.html")}) {
    if (const EmbeddedFile* file = find_embedded_file(files, candidate)) {
      // The type comes from the candidate found, so a deep link "app/settings" answered by the
      // root index is "text/html".
      return make_response(http::status::ok, std::string(file->contents), media_type(candidate));
    }
  }
  return make_response(http::status::not_found, "404 Not Found");
}

}  // namespace quillmark::ui
