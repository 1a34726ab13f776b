/*
 * Finds one compiled-in file by name: backslashes become slashes, then a binary search over the
 * path-sorted table takes only an exact byte match.
 */
#include "ui/embedded_files.hpp"

#include <algorithm>
#include <string>

namespace quillmark::ui {

const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view name) {
  std::string key(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  const auto found = std::lower_bound(files.begin(), files.end(), key,
                                      [](const EmbeddedFile& file, const std::string& k) { return file.path < k; });
  // lower_bound gives the first path not below the key, so a near path such as "app.js.map" for
  // "app.js" is turned away here.
  if (found == files.end() || found->path != key) return nullptr;
  return &*found;
}

}  // namespace quillmark::ui
