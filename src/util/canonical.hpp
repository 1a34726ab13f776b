#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillmark::util {

// Canonical paths (absolute, symbolic links resolved) for many paths that share
// directories: each name below a resolved directory costs one `lstat` (and a link one
// resolution) once per scan. Not thread-safe; meant for one scan.
class PathCanonicalizer {
 public:
  // The canonical form, or none when the path (or an ancestor) cannot be resolved.
  std::optional<std::string> canonical(const std::filesystem::path& path);

  // The canonical form, or the path made comparable as text when it cannot be resolved:
  // empty and `.` components dropped.
  std::string key(const std::filesystem::path& path);

 private:
  struct Entry {
    std::string path;  // canonical
    bool directory;
  };
  static std::string parent_of(const std::string& dir);
  // What `name` in the canonical directory `dir` resolves to, or none when it is missing.
  std::optional<Entry> child(const std::string& dir, const std::string& name);
  std::unordered_map<std::string, std::optional<Entry>> m_resolved;
};

// The path with empty and `.` components dropped, '/'-joined.
std::string lexical_key(const std::filesystem::path& path);

}  // namespace quillmark::util
