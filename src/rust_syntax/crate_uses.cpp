#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rust_syntax/lexer.hpp"
#include "rust_syntax/rust_syntax.hpp"

// Crate uses are read from the token stream alone, without the item parser:
// `use` items and paths occur in every nesting (function bodies, blocks, macro
// bodies) that the parser skips as token trees.

namespace quillmark::rust_syntax {
namespace {

// The macros, derives and attributes of the language and its standard library: they
// come from no dependency.
constexpr std::array k_builtin_macros{
    "addr_of",
    "addr_of_mut",
    "asm",
    "assert",
    "assert_eq",
    "assert_ne",
    "cfg",
    "column",
    "compile_error",
    "concat",
    "const_format_args",
    "dbg",
    "debug_assert",
    "debug_assert_eq",
    "debug_assert_ne",
    "env",
    "eprint",
    "eprintln",
    "file",
    "format",
    "format_args",
    "global_asm",
    "include",
    "include_bytes",
    "include_str",
    "is_x86_feature_detected",
    "is_aarch64_feature_detected",
    "line",
    "macro_rules",
    "matches",
    "module_path",
    "naked_asm",
    "offset_of",
    "option_env",
    "panic",
    "pin",
    "print",
    "println",
    "ready",
    "stringify",
    "thread_local",
    "todo",
    "try",
    "unimplemented",
    "unreachable",
    "vec",
    "write",
    "writeln",
};
constexpr std::array k_builtin_derives{"Clone", "Copy", "Debug",     "Default",   "Eq",
                                       "Hash",  "Ord",  "PartialEq", "PartialOrd"};
constexpr std::array k_builtin_attributes{
    "allow",
    "automatically_derived",
    "cfg",
    "cfg_attr",
    "clippy",
    "cold",
    "collapse_debuginfo",
    "coverage",
    "crate_name",
    "crate_type",
    "debugger_visualizer",
    "deny",
    "deprecated",
    "derive",
    "diagnostic",
    "doc",
    "expect",
    "export_name",
    "feature",
    "forbid",
    "global_allocator",
    "ignore",
    "inline",
    "instruction_set",
    "link",
    "link_name",
    "link_ordinal",
    "link_section",
    "macro_export",
    "macro_use",
    "must_use",
    "naked",
    "no_builtins",
    "no_implicit_prelude",
    "no_main",
    "no_mangle",
    "no_std",
    "non_exhaustive",
    "panic_handler",
    "path",
    "proc_macro",
    "proc_macro_attribute",
    "proc_macro_derive",
    "recursion_limit",
    "repr",
    "rustfmt",
    "should_panic",
    "target_feature",
    "test",
    "track_caller",
    "type_length_limit",
    "unsafe",
    "used",
    "warn",
    "windows_subsystem",
};

template <std::size_t N>
bool is_one_of(const std::array<const char*, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The tokens of a file as the finder walks them: read from the lexer on demand and let
// go once the finder has moved past them, so that memory does not grow with the file.
// Doc comments are left out.
class TokenWindow {
 public:
  explicit TokenWindow(Lexer& lexer) : m_lexer(lexer) {}

  const Token* at(std::size_t i) {
    while (m_first + m_tokens.size() <= i && !m_done) {
      const Token t = m_lexer.next();
      if (t.kind == TokenKind::eof || t.kind == TokenKind::error) {
        m_failed = t.kind == TokenKind::error;
        m_done = true;
      } else if (t.kind != TokenKind::outer_doc && t.kind != TokenKind::inner_doc) {
        m_tokens.push_back(t);
      }
    }
    if (i < m_first || i >= m_first + m_tokens.size()) return nullptr;
    return &m_tokens[i - m_first];
  }

  // Tokens before `i` are no longer asked for.
  void release_before(std::size_t i) {
    while (m_first < i && !m_tokens.empty()) {
      m_tokens.pop_front();
      ++m_first;
    }
  }

  bool failed() const { return m_failed; }

 private:
  Lexer& m_lexer;
  std::deque<Token> m_tokens;
  std::size_t m_first = 0;
  bool m_done = false;
  bool m_failed = false;
};

// Names kept once each, in order of first appearance.
class NameList {
 public:
  void add(std::string_view name) {
    if (m_seen.insert(std::string(name)).second) m_names.emplace_back(name);
  }
  std::vector<std::string> take() { return std::move(m_names); }

 private:
  std::vector<std::string> m_names;
  std::unordered_set<std::string> m_seen;
};

constexpr std::size_t k_no_name = static_cast<std::size_t>(-1);

class CrateUseFinder {
 public:
  CrateUseFinder(std::string_view source, const std::unordered_map<std::string_view, std::size_t>& names,
                 TokenWindow& tokens)
      : m_s(source), m_names(names), m_tokens(tokens) {}

  struct Found {
    std::vector<std::pair<std::size_t, std::size_t>> uses;  // name index, byte offset
    std::vector<std::string> invoked_macros;
    std::vector<std::string> defined_macros;
  };

  Found run() {
    std::size_t i = 0;
    while (m_tokens.at(i) != nullptr) {
      // Nothing looks further back than two tokens.
      m_tokens.release_before(i >= 2 ? i - 2 : 0);
      if (starts_use_item(i)) {
        i = use_tree(i + 1);
      } else if (is_word(i, "extern") && is_word(i + 1, "crate") && is_name(i + 2)) {
        record(i + 2);
        i += 3;
      } else if (is_punct(i, '#') && (is_open(i + 1, '[') || (is_punct(i + 1, '!') && is_open(i + 2, '[')))) {
        i = attribute(is_open(i + 1, '[') ? i + 2 : i + 3);
      } else {
        if (is_punct(i + 1, k_path_sep) && path_starts_at(i)) record(i);
        if (is_name(i) && is_punct(i + 1, '!')) macro_call(i);
        ++i;
      }
    }
    return {std::move(m_uses), m_invoked.take(), m_defined.take()};
  }

 private:
  std::string_view text(std::size_t i) {
    const Token* t = m_tokens.at(i);
    return t == nullptr ? std::string_view() : m_s.substr(t->begin, t->end - t->begin);
  }
  bool is_kind(std::size_t i, TokenKind kind) {
    const Token* t = m_tokens.at(i);
    return t != nullptr && t->kind == kind;
  }
  bool is_word(std::size_t i, std::string_view w) { return is_kind(i, TokenKind::ident) && text(i) == w; }
  bool is_punct(std::size_t i, char c) { return is_kind(i, TokenKind::punct) && m_tokens.at(i)->ch == c; }
  bool is_open(std::size_t i, char c) { return is_kind(i, TokenKind::open) && m_tokens.at(i)->ch == c; }
  bool is_name(std::size_t i) { return is_kind(i, TokenKind::ident) || is_kind(i, TokenKind::raw_ident); }
  std::string_view name_text(std::size_t i) { return is_kind(i, TokenKind::raw_ident) ? text(i).substr(2) : text(i); }
  std::size_t crate_at(std::size_t i) {
    if (!is_name(i) || m_names.empty()) return k_no_name;
    const auto found = m_names.find(name_text(i));
    return found == m_names.end() ? k_no_name : found->second;
  }
  void record(std::size_t i) {
    const std::size_t name = crate_at(i);
    if (name != k_no_name) m_uses.emplace_back(name, m_tokens.at(i)->begin);
  }

  // `use` followed by what can start a use tree; `use<…>` (precise capturing)
  // and `use ||` (a closure) are not items, and `$use` is a metavariable.
  bool starts_use_item(std::size_t i) {
    if (!is_word(i, "use") || (i > 0 && (is_punct(i - 1, '$') || is_punct(i - 1, '.')))) return false;
    return is_name(i + 1) || is_punct(i + 1, k_path_sep) || is_punct(i + 1, '*') || is_open(i + 1, '{');
  }

  // Whether the name at `i` is the first segment of its path: not a field or
  // method (`.`), not a metavariable (`$`), and not after a `::` that continues
  // a path (only a leading `::` may come before).
  bool path_starts_at(std::size_t i) {
    if (!is_name(i)) return false;
    if (i == 0) return true;
    if (is_punct(i - 1, '.') || is_punct(i - 1, '$')) return false;
    if (!is_punct(i - 1, k_path_sep)) return true;
    if (i == 1) return true;
    const std::size_t before = i - 2;
    if (is_punct(before, '>') || is_kind(before, TokenKind::raw_ident)) return false;
    if (!is_kind(before, TokenKind::ident)) return true;
    // After a keyword such as `impl`, `as` or `return` the `::` leads a path.
    const std::string_view w = text(before);
    return (is_reserved(w) && !is_path_keyword(w)) || w == "dyn";
  }

  // `name!` followed by a delimiter, not a metavariable: a macro call, or with
  // `macro_rules` the definition of `name`.
  void macro_call(std::size_t i) {
    if (!is_kind(i + 2, TokenKind::open) && !(is_word(i, "macro_rules") && is_name(i + 2))) return;
    if (i > 0 && is_punct(i - 1, '$')) return;
    const std::string_view name = name_text(i);
    if (is_kind(i, TokenKind::ident) && is_reserved(name)) return;  // `return !(…)`, `in ![…]`
    if (name == "macro_rules") {
      m_defined.add(name_text(i + 2));
    } else if (!is_one_of(k_builtin_macros, name)) {
      m_invoked.add(name);
    }
  }

  // Reads the attribute whose contents start at `i` (after `#[` or `#![`), records the
  // macros it invokes (the attribute itself, and each derive it lists, also inside
  // `cfg_attr`) and the crate uses of its paths, and returns the index after its `]`.
  std::size_t attribute(std::size_t i) {
    if (is_name(i) && !is_one_of(k_builtin_attributes, name_text(i)) && !is_punct(i + 1, k_path_sep)) {
      m_invoked.add(name_text(i));
    } else if (is_name(i) && is_punct(i + 1, k_path_sep) && !is_word(i, "rustfmt") && !is_word(i, "clippy") &&
               !is_word(i, "diagnostic")) {
      m_invoked.add(name_text(i));
    }
    std::size_t depth = 0;
    std::size_t derive_depth = 0;  // the depth inside `derive(…)`, or 0
    for (;; ++i) {
      m_tokens.release_before(i >= 2 ? i - 2 : 0);
      const Token* t = m_tokens.at(i);
      if (t == nullptr) return i;
      if (t->kind == TokenKind::open) {
        if (derive_depth == 0 && is_word(i - 1, "derive") && t->ch == '(') derive_depth = depth + 1;
        ++depth;
      } else if (t->kind == TokenKind::close) {
        if (depth == 0) return i + 1;
        if (derive_depth == depth) derive_depth = 0;
        --depth;
      } else if (is_punct(i + 1, k_path_sep) && path_starts_at(i)) {
        record(i);
        if (derive_depth == depth && derive_depth > 0) m_invoked.add(name_text(i));
      } else if (derive_depth == depth && derive_depth > 0 && is_name(i) && !is_punct(i - 1, k_path_sep) &&
                 !is_one_of(k_builtin_derives, name_text(i))) {
        m_invoked.add(name_text(i));
      }
    }
  }

  // Reads the use tree that starts at `i`, records the first segments of its
  // root paths (the tree's own, those of the elements of a leading group, at
  // any depth of leading groups), and returns the index after the tree.
  std::size_t use_tree(std::size_t i) {
    bool at_start = true;      // the next name is the first segment of a subtree
    bool root = true;          // that subtree names a crate
    std::vector<bool> groups;  // whether each open group's elements are roots
    for (;; ++i) {
      m_tokens.release_before(i >= 2 ? i - 2 : 0);
      const Token* t = m_tokens.at(i);
      if (t == nullptr) return i;
      if (t->kind == TokenKind::open && t->ch == '{') {
        groups.push_back(at_start && root);
        at_start = true;
        root = groups.back();
      } else if (t->kind == TokenKind::close) {
        if (groups.empty() || t->ch != '}') return i;
        groups.pop_back();
        at_start = false;
      } else if (is_punct(i, ',')) {
        if (groups.empty()) return i;
        at_start = true;
        root = groups.back();
      } else if (is_punct(i, ';') && groups.empty()) {
        return i + 1;
      } else if (is_name(i)) {
        if (at_start && root) record(i);
        at_start = false;
      } else if (!(is_punct(i, k_path_sep) && at_start)) {
        at_start = false;
      }
    }
  }

  std::string_view m_s;
  const std::unordered_map<std::string_view, std::size_t>& m_names;
  TokenWindow& m_tokens;
  std::vector<std::pair<std::size_t, std::size_t>> m_uses;
  NameList m_invoked;
  NameList m_defined;
};

}  // namespace

Result<CrateUses> find_crate_uses(std::string_view source, std::span<const std::string> crate_names) {
  std::unordered_map<std::string_view, std::size_t> names;
  for (std::size_t i = 0; i < crate_names.size(); ++i) {
    std::string_view name = crate_names[i];
    if (name.starts_with("r#")) name.remove_prefix(2);
    names.emplace(name, i);
  }
  Lexer lexer(source);
  if (!lexer.start()) return make_error(lexer.error_message() + position_text(source, lexer.error_offset()));
  TokenWindow tokens(lexer);
  CrateUseFinder::Found found = CrateUseFinder(source, names, tokens).run();
  if (tokens.failed()) return make_error(lexer.error_message() + position_text(source, lexer.error_offset()));

  CrateUses result;
  result.uses.reserve(found.uses.size());
  PositionCounter counter(source, source.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  for (const auto& [name, offset] : found.uses) result.uses.push_back({name, counter.at(offset)});
  result.invoked_macros = std::move(found.invoked_macros);
  result.defined_macros = std::move(found.defined_macros);
  return result;
}

}  // namespace quillmark::rust_syntax
