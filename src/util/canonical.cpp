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

std::optional<std::string> PathCanonicalizer::canonical(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  return resolve(absolute.lexically_normal());
}

std::string PathCanonicalizer::key(const std::filesystem::path& path) {
  if (auto resolved = canonical(path)) return std::move(*resolved);
  return lexical_key(path);
}

// `absolute` is lexically normal, so it holds no `.` and no `..` below a name.
std::optional<std::string> PathCanonicalizer::resolve(const std::filesystem::path& absolute) {
  std::string text = absolute.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") return text;
  if (const auto cached = m_resolved.find(text); cached != m_resolved.end()) return cached->second;

  std::optional<std::string> result;
  const std::filesystem::path parent = std::filesystem::path(text).parent_path();
  const std::string name = std::filesystem::path(text).filename().native();
  if (const Result<FileType> type = file_type(text, Links::not_followed)) {
    if (*type == FileType::symlink) {
      std::error_code ec;
      const std::filesystem::path target = std::filesystem::canonical(text, ec);
      if (!ec) result = target.native();
    } else if (name == "..") {
      // Only a leading `..` survives normalisation, and the root's parent is the root.
      result = "/";
    } else if (auto resolved_parent = resolve(parent)) {
      result = *resolved_parent == "/" ? "/" + name : *resolved_parent + "/" + name;
    }
  }
  m_resolved.emplace(std::move(text), result);
  return result;
}

}  // namespace quillmark::util
