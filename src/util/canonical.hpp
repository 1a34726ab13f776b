#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillmark::util {

// Canonical paths (absolute, symbolic links resolved) for many paths that share
// directories: each directory is resolved once, and a name below a resolved directory
// costs one `lstat` unless it is a link. Not thread-safe; meant for one scan.
class PathCanonicalizer {
 public:
  // The canonical form, or none when the path (or an ancestor) cannot be resolved.
  std::optional<std::string> canonical(const std::filesystem::path& path);

  // The canonical form, or the path made comparable as text when it cannot be resolved:
  // empty and `.` components dropped.
  std::string key(const std::filesystem::path& path);

 private:
  std::optional<std::string> resolve(const std::filesystem::path& absolute);
  std::unordered_map<std::string, std::optional<std::string>> m_resolved;
};

// The path with empty and `.` components dropped, '/'-joined.
std::string lexical_key(const std::filesystem::path& path);

}  // namespace quillmark::util
