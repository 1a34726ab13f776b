#include "util/canonical.hpp"

#include "util/file_system.hpp"

namespace quillmark::util {

std::string lexical_key(const std::filesystem::path& path) {
  std::string key;
  for (const std::filesystem::path& component : path) {
    const std::string& part = component.native();
    if (part.empty() || part == ".") continue;
    if (part == "/") {
      key.assign(1, '/');
      continue;
    }
    if (!key.empty() && key.back() != '/') key += '/';
    key += part;
  }
  return key;
}

// Walks the path one component at a time, as the system does: a link is replaced by
// its target before a later `..` is applied, so `link/../a` names the `a` beside the
// link's target, and `missing/../a` or `file/../a` name nothing.
std::optional<std::string> PathCanonicalizer::canonical(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  Entry current{"/", true};
  for (const std::filesystem::path& component : absolute.relative_path()) {
    // Any component after a name, even `.` or a trailing separator, needs a directory.
    if (!current.directory) return std::nullopt;
    const std::string& name = component.native();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      current.path = parent_of(current.path);
      continue;
    }
    const std::optional<Entry> next = child(current.path, name);
    if (!next) return std::nullopt;
    current = *next;
  }
  return std::move(current.path);
}

std::string PathCanonicalizer::key(const std::filesystem::path& path) {
  if (auto resolved = canonical(path)) return std::move(*resolved);
  return lexical_key(path);
}

// `dir` is canonical, so its parent is found by text; the root's parent is the root.
std::string PathCanonicalizer::parent_of(const std::string& dir) {
  const std::size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : dir.substr(0, slash);
}

std::optional<PathCanonicalizer::Entry> PathCanonicalizer::child(const std::string& dir, const std::string& name) {
  std::string text = dir == "/" ? "/" + name : dir + "/" + name;
  if (const auto cached = m_resolved.find(text); cached != m_resolved.end()) return cached->second;

  std::optional<Entry> result;
  if (const Result<FileType> type = file_type(text, Links::not_followed)) {
    if (*type == FileType::symlink) {
      // `text` holds no `.` or `..`, so the system's resolution of it is the one wanted.
      std::error_code ec;
      const std::filesystem::path target = std::filesystem::canonical(text, ec);
      if (!ec) result = Entry{target.native(), util::is_directory(target)};
    } else {
      result = Entry{text, *type == FileType::directory};
    }
  }
  m_resolved.emplace(std::move(text), result);
  return result;
}

}  // namespace quillmark::util
