// The member glob matcher against a small model on a fixed tree: for plain ASCII
// patterns, the ASCII paths matched equal those of a component-by-component walk
// that uses fnmatch(3) for wildcards (which has no consistent idea of UTF-8). Any
// other pattern must only not crash or hang.
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/glob.hpp"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> k_directories = {
    "a", "a/b", "a/b/c", "a/.d", "b", ".h", "[x]", "x y", "a*", "crates", "crates/core", "crates/core/src", "e", "é",
};
const std::vector<std::string> k_files = {
    "a/f.rs", "a/b/Cargo.toml", "Cargo.toml", "b/g", ".h/i", "crates/core/Cargo.toml", "-", "]", "back\\slash", "é/ü",
};

struct Tree {
  fs::path base;
  std::set<std::string> directories;  // relative, "" for the base
  std::set<std::string> entries;      // relative, files and directories

  Tree() {
    char templ[] = "/tmp/quillmark-fuzz-glob-XXXXXX";
    // Deep inside the scratch directory, so that the few `..` that a pattern may
    // hold never lead out of it.
    base = fs::path(::mkdtemp(templ)) / "up1/up2/up3/base";
    directories.insert("");
    for (const auto& dir : k_directories) {
      fs::create_directories(base / dir);
      directories.insert(dir);
      entries.insert(dir);
    }
    for (const auto& file : k_files) {
      std::ofstream(base / file) << "x";
      entries.insert(file);
    }
  }

  std::vector<std::string> children(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& entry : entries) {
      const auto slash = entry.rfind('/');
      const std::string parent = slash == std::string::npos ? "" : entry.substr(0, slash);
      if (parent == rel) out.push_back(entry);
    }
    return out;
  }
};

const Tree& tree() {
  static const Tree instance;
  return instance;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string name_of(const std::string& rel) { return rel.substr(rel.rfind('/') + 1); }
std::string join(const std::string& rel, std::string_view name) {
  return rel.empty() ? std::string(name) : rel + "/" + std::string(name);
}

struct Model {
  std::vector<std::string> components;
  bool directories_only = false;
  std::set<std::string> matches;

  void expand(const std::string& rel, std::size_t index) {
    const Tree& t = tree();
    if (index == components.size()) {
      if ((!directories_only || t.directories.count(rel)) && is_ascii(rel)) matches.insert(rel);
      return;
    }
    const std::string& component = components[index];
    if (component == "**") {
      if (!t.directories.count(rel)) return;
      for (const auto& dir : t.directories) {
        if (rel.empty() || dir == rel || dir.starts_with(rel + "/")) expand(dir, index + 1);
      }
    } else if (component.find_first_of("*?[") != std::string::npos) {
      const bool last = index + 1 == components.size();
      for (const auto& child : t.children(rel)) {
        if (!last && !t.directories.count(child)) continue;
        if (::fnmatch(component.c_str(), name_of(child).c_str(), FNM_NOESCAPE) == 0) expand(child, index + 1);
      }
    } else {
      const std::string child = join(rel, component);
      if (t.entries.count(child)) expand(child, index + 1);
    }
  }
};

// Patterns whose meaning the model shares: ASCII, relative, no `.`/`..`
// components, no bracket forms that only fnmatch knows, no NUL in a wildcard.
bool model_applies(std::string_view pattern, std::vector<std::string>& components) {
  if (pattern.empty() || pattern[0] == '/') return false;
  if (!is_ascii(pattern) || pattern.find('^') != std::string_view::npos) return false;
  for (const std::string_view form : {"[:", "[=", "[."}) {
    if (pattern.find(form) != std::string_view::npos) return false;
  }
  std::size_t begin = 0;
  while (begin <= pattern.size()) {
    std::size_t end = pattern.find('/', begin);
    if (end == std::string_view::npos) end = pattern.size();
    const std::string_view component = pattern.substr(begin, end - begin);
    if (component == "." || component == "..") return false;
    // fnmatch(3) cannot see past a NUL (a literal name with one names nothing).
    if (component.find_first_of("*?[") != std::string_view::npos && component.find('\0') != std::string_view::npos) {
      return false;
    }
    if (!component.empty()) components.emplace_back(component);
    begin = end + 1;
  }
  return true;
}

constexpr int k_levels_above_base = 3;
constexpr int k_recursive_wildcards = 3;

// The number of components of `pattern` that are `component`.
int components(std::string_view pattern, std::string_view component) {
  int count = 0;
  for (std::size_t at = 0; (at = pattern.find(component, at)) != std::string_view::npos; at += component.size()) {
    const bool starts = at == 0 || pattern[at - 1] == '/';
    const bool ends = at + component.size() == pattern.size() || pattern[at + component.size()] == '/';
    if (starts && ends) ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view pattern(reinterpret_cast<const char*>(data), size);
  // An absolute pattern, or one that climbs out of the scratch directory, would
  // search this machine's whole file system. Each `**` multiplies the spellings of
  // the matches when `.` or `..` follow it (`**/../**`: one per directory for each
  // `**`), so the output alone outgrows any time limit beyond a few.
  if (pattern.starts_with('/') || components(pattern, "..") > k_levels_above_base ||
      components(pattern, "**") > k_recursive_wildcards) {
    return 0;
  }
  const fs::path& base = tree().base;
  const auto found = quillmark::util::glob_paths(base, pattern);
  if (!found) return 0;

  std::set<std::string> relative;
  for (const auto& path : *found) {
    const std::string text = path.string();
    const std::string prefix = base.string();
    if (!text.starts_with(prefix)) {
      std::fprintf(stderr, "match outside the base: %s\n", text.c_str());
      std::abort();
    }
    relative.insert(text.size() == prefix.size() ? "" : text.substr(prefix.size() + 1));
  }

  Model model;
  if (!model_applies(pattern, model.components)) return 0;
  std::erase_if(relative, [](const std::string& rel) { return !is_ascii(rel); });
  model.directories_only = pattern.ends_with('/');
  model.expand("", 0);
  if (relative != model.matches) {
    std::fprintf(stderr, "pattern `%.*s`\n", static_cast<int>(pattern.size()), pattern.data());
    for (const auto& m : relative)
      std::fprintf(stderr, "  matched   %s%s\n", m.c_str(), model.matches.count(m) ? "" : "   <- not in the model");
    for (const auto& m : model.matches)
      if (!relative.count(m)) std::fprintf(stderr, "  model has %s\n", m.c_str());
    std::abort();
  }
  return 0;
}
