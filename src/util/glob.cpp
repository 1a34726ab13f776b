#include "util/glob.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "util/file_system.hpp"
#include "util/utf8.hpp"

namespace quillmark::util {

namespace {

// A decoded character: a Unicode code point, or, for a byte that is not part of
// well-formed UTF-8, a negative value unique to that byte. Such a byte matches `?`
// and `*` and itself, nothing else.
using Char = std::int32_t;

// Decodes the character at `text[i]` and advances `i` past it.
Char next_char(std::string_view text, std::size_t& i) {
  const DecodedChar c = decode_utf8(text, i);
  if (c.value == k_ill_formed) {
    // One byte at a time, so that each stray byte keeps its own identity.
    const auto byte = static_cast<unsigned char>(text[i++]);
    return -static_cast<Char>(byte) - 1;
  }
  i += c.length;
  return static_cast<Char>(c.value);
}

struct Token {
  enum class Kind { literal, any_char, star, char_class };
  Kind kind;
  Char value = 0;                               // literal
  bool negated = false;                         // char_class
  std::vector<std::pair<Char, Char>> ranges{};  // char_class, inclusive
};

bool class_contains(const Token& token, Char c) {
  const bool found = std::any_of(token.ranges.begin(), token.ranges.end(), [c](const auto& range) {
    // Bytes of ill-formed text only ever equal themselves.
    if (c < 0 || range.first < 0) return c == range.first;
    return range.first <= c && c <= range.second;
  });
  return found != token.negated;
}

bool token_matches(const Token& token, Char c) {
  switch (token.kind) {
    case Token::Kind::literal:
      return token.value == c;
    case Token::Kind::any_char:
      return true;
    case Token::Kind::char_class:
      return class_contains(token, c);
    case Token::Kind::star:
      break;
  }
  return false;
}

// Matches one name against one component's tokens: the usual wildcard algorithm
// that retries from the last `*`, linear in practice.
bool component_matches(const std::vector<Token>& tokens, std::string_view name, std::vector<Char>& chars) {
  chars.clear();
  for (std::size_t i = 0; i < name.size();) chars.push_back(next_char(name, i));

  std::size_t t = 0;
  std::size_t c = 0;
  std::size_t star_token = tokens.size();
  std::size_t star_char = 0;
  while (c < chars.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::Kind::star) {
      star_token = t++;
      star_char = c;
    } else if (t < tokens.size() && token_matches(tokens[t], chars[c])) {
      ++t;
      ++c;
    } else if (star_token != tokens.size()) {
      t = star_token + 1;
      c = ++star_char;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::Kind::star) ++t;
  return t == tokens.size();
}

struct Component {
  enum class Kind { literal, wildcard, recursive };
  Kind kind;
  std::string text;             // literal: the name as written
  std::vector<Token> tokens{};  // wildcard
};

struct Pattern {
  bool absolute = false;
  bool directories_only = false;
  std::vector<Component> components;
};

std::unexpected<Error> syntax_error(std::size_t position, std::string_view fault) {
  return make_error(fmt::format("Pattern syntax error near position {}: {}", position, fault));
}

// The `[...]` class at `text[i]` within a component that ends at `end`; `i` and
// `position` (its character index) move past it. None when it is not closed.
std::optional<Token> parse_class(std::string_view text, std::size_t end, std::size_t& i, std::size_t& position) {
  std::size_t k = i + 1;
  Token token{Token::Kind::char_class};
  if (k < end && text[k] == '!') token.negated = true, ++k;
  // A ']' right after the opening (or after '!') is a member, not the end.
  bool first = true;
  std::size_t class_chars = k - i;
  while (k < end) {
    if (text[k] == ']' && !first) {
      i = k + 1;
      position += class_chars + 1;
      return token;
    }
    first = false;
    const Char low = next_char(text, k);
    ++class_chars;
    Char high = low;
    if (k + 1 < end && text[k] == '-' && text[k + 1] != ']') {
      ++k, ++class_chars;
      high = next_char(text, k);
      ++class_chars;
    }
    token.ranges.emplace_back(low, high);
  }
  return std::nullopt;
}

// Splits the pattern at '/' and tokenizes each component. Positions in messages
// count characters from the start of the pattern.
Result<Pattern> parse_pattern(std::string_view text) {
  Pattern pattern;
  pattern.absolute = text.starts_with('/');
  pattern.directories_only = text.ends_with('/');

  std::size_t i = 0;
  std::size_t position = 0;  // character index of text[i]
  while (i < text.size()) {
    if (text[i] == '/') {
      ++i, ++position;
      continue;  // empty components, as in "a//b", mean nothing
    }
    const std::size_t begin = i;
    std::size_t end = text.find('/', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(begin, end - begin);

    Component component{Component::Kind::literal, std::string(raw), {}};
    bool has_wildcard = false;
    while (i < end) {
      const std::size_t token_position = position;
      if (text[i] == '*') {
        std::size_t run = 0;
        while (i < end && text[i] == '*') ++i, ++position, ++run;
        if (run > 2) return syntax_error(token_position + 2, "wildcards are either regular `*` or recursive `**`");
        if (run == 2) {
          if (raw.size() != 2) {
            return syntax_error(token_position, "recursive wildcards must form a single path component");
          }
          component.kind = Component::Kind::recursive;
          break;
        }
        component.tokens.push_back({Token::Kind::star});
        has_wildcard = true;
      } else if (text[i] == '?') {
        ++i, ++position;
        component.tokens.push_back({Token::Kind::any_char});
        has_wildcard = true;
      } else if (text[i] == '[') {
        std::optional<Token> token = parse_class(text, end, i, position);
        if (!token) return syntax_error(token_position, "unclosed character class `[`");
        component.tokens.push_back(std::move(*token));
        has_wildcard = true;
      } else {
        component.tokens.push_back({Token::Kind::literal, next_char(text, i)});
        ++position;
      }
    }
    if (component.kind != Component::Kind::recursive) {
      if (has_wildcard) {
        component.kind = Component::Kind::wildcard;
      } else {
        component.tokens.clear();
      }
    }
    // `**/**` means what `**` means; taken twice it would walk every directory
    // once for each directory above it.
    const bool repeats_recursive = component.kind == Component::Kind::recursive && !pattern.components.empty() &&
                                   pattern.components.back().kind == Component::Kind::recursive;
    if (!repeats_recursive) pattern.components.push_back(std::move(component));
  }
  return pattern;
}

// The entries of a directory; an unreadable one has none.
std::vector<DirectoryEntry> entries_of(const std::string& path) {
  Result<std::vector<DirectoryEntry>> listed = list_directory(path);
  return listed ? std::move(*listed) : std::vector<DirectoryEntry>{};
}

// Unexamined entries may be directories too: the look that follows decides.
bool may_be_directory(DirectoryEntry::Type type) {
  return type == DirectoryEntry::Type::directory || type == DirectoryEntry::Type::symlink ||
         type == DirectoryEntry::Type::unexamined;
}

class Walker {
 public:
  Walker(const Pattern& pattern, std::string base) : m_pattern(pattern), m_base(std::move(base)) {}

  std::vector<std::string> run() {
    if (m_pattern.components.empty()) {
      // Nothing to match below the base: the base itself, if it is there.
      if (!file_type(full_path({}), Links::not_followed)) return {};
    }
    walk({}, 0, false);
    std::sort(m_matches.begin(), m_matches.end());
    m_matches.erase(std::unique(m_matches.begin(), m_matches.end()), m_matches.end());
    return std::move(m_matches);
  }

 private:
  std::string full_path(const std::string& rel) const {
    if (rel.empty()) return m_base.empty() ? std::string(".") : m_base;
    if (m_base.empty()) return rel;
    if (m_base.ends_with('/')) return m_base + rel;
    return m_base + '/' + rel;
  }

  static std::string join(const std::string& rel, std::string_view name) {
    std::string out;
    out.reserve(rel.size() + 1 + name.size());
    out = rel;
    if (!out.empty()) out += '/';
    out += name;
    return out;
  }

  // `rel` exists as far as the previous steps know; `known_directory` says that it
  // is a directory for certain.
  void walk(const std::string& rel, std::size_t index, bool known_directory) {
    if (index == m_pattern.components.size()) {
      if (!m_pattern.directories_only || known_directory || is_directory(full_path(rel))) {
        m_matches.push_back(rel);
      }
      return;
    }
    const Component& component = m_pattern.components[index];
    const bool last = index + 1 == m_pattern.components.size();
    switch (component.kind) {
      case Component::Kind::literal: {
        // No file name holds a NUL; the system calls would stop reading the name at it.
        if (component.text.find('\0') != std::string::npos) return;
        // Looked up directly: no listing, so a directory that can be searched but
        // not read still leads on.
        std::string next = join(rel, component.text);
        if (last && !file_type(full_path(next), Links::not_followed)) return;
        walk(next, index + 1, false);
        return;
      }
      case Component::Kind::wildcard: {
        for (const DirectoryEntry& entry : entries_of(full_path(rel))) {
          // Further components need a directory; skip what certainly is none.
          if (!last && !may_be_directory(entry.type)) continue;
          if (!component_matches(component.tokens, entry.name, m_chars)) continue;
          walk(join(rel, entry.name), index + 1, entry.type == DirectoryEntry::Type::directory);
        }
        return;
      }
      case Component::Kind::recursive:
        walk_recursive(rel, index);
        return;
    }
  }

  // `**`: `rel` itself and every directory below it, following symbolic links. Each
  // directory (by device and inode) is entered once per expansion, which ends loops
  // and keeps the work linear when links make a directory reachable by several paths.
  void walk_recursive(const std::string& start, std::size_t index) {
    std::set<DirectoryId> visited;
    std::vector<std::string> pending{start};
    while (!pending.empty()) {
      std::string rel = std::move(pending.back());
      pending.pop_back();
      const std::string path = full_path(rel);
      const std::optional<DirectoryId> id = directory_id(path);
      if (!id || !visited.insert(*id).second) continue;

      walk(rel, index + 1, true);
      std::vector<DirectoryEntry> entries = entries_of(path);
      // Reversed so that the stack pops entries in listing order.
      for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (may_be_directory(entry->type)) pending.push_back(join(rel, entry->name));
      }
    }
  }

  const Pattern& m_pattern;
  std::string m_base;
  std::vector<std::string> m_matches;
  std::vector<Char> m_chars;  // scratch buffer for decoded names
};

}  // namespace

bool is_glob_pattern(std::string_view entry) { return entry.find_first_of("*?") != std::string_view::npos; }

Result<std::vector<std::filesystem::path>> glob_paths(const std::filesystem::path& base, std::string_view pattern) {
  QM_TRY_ASSIGN(Pattern parsed, parse_pattern(pattern));

  const std::filesystem::path root = parsed.absolute ? std::filesystem::path("/") : base;
  std::vector<std::string> matches = Walker(parsed, root.native()).run();

  std::vector<std::filesystem::path> paths;
  paths.reserve(matches.size());
  for (const std::string& rel : matches) paths.push_back(rel.empty() ? root : root / rel);
  return paths;
}

}  // namespace quillmark::util
