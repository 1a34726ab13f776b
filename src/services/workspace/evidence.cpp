#include "services/workspace/evidence.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "rust_syntax/rust_syntax.hpp"
#include "scanner/workspace/graph_creation.hpp"
#include "scanner/workspace/manifest_details.hpp"
#include "services/workspace/warnings.hpp"
#include "util/file.hpp"
#include "util/file_system.hpp"
#include "util/walk.hpp"

namespace quillmark::services {

namespace {

// Generated sources beyond this size are skipped: evidence must not hold up a check.
constexpr std::size_t k_max_source_size = 16 * 1024 * 1024;

// Pipes, devices and the like are refused by the reader; size is checked before reading.
std::optional<std::string> read_source(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) > k_max_source_size) {
    return std::nullopt;
  }
  auto text = util::read_text_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::string relative_text(const std::filesystem::path& dir, const std::filesystem::path& path) {
  const std::filesystem::path relative = path.lexically_relative(dir);
  if (relative.empty() || *relative.begin() == "..") return path.generic_string();
  return relative.generic_string();
}

std::string_view trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
}

// The text of numbered lines of one file, found on demand.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) : m_text(text) {}

  std::string_view line(std::size_t number) {
    if (m_starts.empty()) {
      m_starts.push_back(0);
      for (std::size_t p = m_text.find('\n'); p != std::string_view::npos; p = m_text.find('\n', p + 1)) {
        m_starts.push_back(p + 1);
      }
    }
    if (number == 0 || number > m_starts.size()) return {};
    const std::size_t start = m_starts[number - 1];
    return trimmed(m_text.substr(start, m_text.find('\n', start) - start));
  }

 private:
  std::string_view m_text;
  std::vector<std::size_t> m_starts;
};

// The `.rs` files of a package, by relative path: not in its `target` directory, not in
// a directory below it that holds a package of its own, links to directories not followed.
std::vector<std::filesystem::path> rust_sources(const std::filesystem::path& package_dir) {
  std::vector<std::filesystem::path> sources;
  util::walk_directory(
      package_dir, std::nullopt,
      [&](const util::WalkEntry& entry) {
        if (entry.depth == 0) return util::WalkControl::go_on;
        if (entry.is_directory) {
          if (entry.depth == 1 && entry.path.filename() == "target") return util::WalkControl::skip;
          if (util::file_type(entry.path / "Cargo.toml", util::Links::not_followed)) return util::WalkControl::skip;
          return util::WalkControl::go_on;
        }
        if (entry.path.extension() == ".rs") sources.push_back(entry.path);
        return util::WalkControl::go_on;
      },
      [](const Error&) { return util::WalkControl::go_on; });
  std::sort(sources.begin(), sources.end());
  return sources;
}

struct CrateUses {
  std::vector<SourceLocation> listed;
  std::size_t total = 0;
};

// The uses of each crate name in the package's sources.
std::unordered_map<std::string, CrateUses> find_uses(const std::filesystem::path& dir,
                                                     const std::filesystem::path& package_dir,
                                                     const std::vector<std::string>& crate_names,
                                                     std::size_t max_uses) {
  std::unordered_map<std::string, CrateUses> uses;
  for (const std::filesystem::path& source_path : rust_sources(package_dir)) {
    const std::optional<std::string> source = read_source(source_path);
    if (!source) continue;
    LineIndex lines(*source);
    const std::string path = relative_text(dir, source_path);
    for (const std::string& crate_name : crate_names) {
      // Every use spells the name out, so most files are passed over without tokenising.
      if (source->find(crate_name) == std::string::npos) continue;
      const auto positions = rust_syntax::find_crate_uses(*source, crate_name);
      if (!positions) continue;
      CrateUses& found = uses[crate_name];
      for (const rust_syntax::SourcePosition& position : *positions) {
        if (found.listed.size() < max_uses) {
          found.listed.push_back({path, position.line, position.column, std::string(lines.line(position.line))});
        }
        ++found.total;
      }
    }
  }
  return uses;
}

std::string code_name(std::string_view name) {
  std::string code(name);
  std::replace(code.begin(), code.end(), '-', '_');
  return code;
}

}  // namespace

std::vector<ViolationEvidence> collect_evidence(const std::filesystem::path& dir,
                                                std::span<const persistence::RuleViolation> violations,
                                                std::span<const scanner::DiscoveredPackage> members,
                                                std::size_t max_uses) {
  std::unordered_map<std::string_view, const scanner::DiscoveredPackage*> member_named;
  for (const scanner::DiscoveredPackage& member : members) member_named[member.manifest.package.name] = &member;

  std::vector<ViolationEvidence> evidence;
  for (const persistence::RuleViolation& violation : violations) {
    evidence.push_back({violation, code_name(violation.to_package), std::nullopt, {}, 0});
  }

  // Each package's files are read once for all of its violations.
  std::map<std::string_view, std::vector<ViolationEvidence*>> by_package;
  for (ViolationEvidence& item : evidence) by_package[item.violation.from_package].push_back(&item);
  std::unordered_map<std::string_view, std::optional<scanner::ManifestDetails>> target_details;

  for (const auto& [package_name, items] : by_package) {
    const auto member = member_named.find(package_name);
    if (member == member_named.end()) continue;
    const std::filesystem::path& package_dir = member->second->directory;
    const std::optional<scanner::ManifestDetails> details = scanner::read_package_details(package_dir);

    std::vector<std::string> crate_names;
    for (ViolationEvidence* item : items) {
      const std::string& key = item->violation.to_package;
      const scanner::DependencyDeclaration* declaration = nullptr;
      if (details) {
        const auto found = details->dependencies.find(key);
        if (found != details->dependencies.end()) declaration = &found->second;
      }
      if (declaration != nullptr) {
        item->manifest = SourceLocation{relative_text(dir, package_dir / "Cargo.toml"), declaration->line,
                                        declaration->column, declaration->text};
      }
      // Unless renamed, the crate is known in code by its library's own name.
      if (declaration == nullptr || !declaration->renamed) {
        const auto target = member_named.find(key);
        if (target != member_named.end()) {
          auto [cached, added] = target_details.try_emplace(key);
          if (added) cached->second = scanner::read_package_details(target->second->directory);
          if (cached->second && cached->second->lib_name) item->crate_name = code_name(*cached->second->lib_name);
        }
      }
      if (std::find(crate_names.begin(), crate_names.end(), item->crate_name) == crate_names.end()) {
        crate_names.push_back(item->crate_name);
      }
    }

    std::unordered_map<std::string, CrateUses> uses = find_uses(dir, package_dir, crate_names, max_uses);
    for (ViolationEvidence* item : items) {
      const auto found = uses.find(item->crate_name);
      if (found == uses.end()) continue;
      item->uses = found->second.listed;
      item->uses_total = found->second.total;
    }
  }
  return evidence;
}

Result<std::vector<ViolationEvidence>> get_violation_evidence(const std::filesystem::path& dir) {
  QM_TRY_ASSIGN(persistence::ArchitectureConfig config, load_config_without_creating(dir));
  if (config.rule_violations.empty()) return std::vector<ViolationEvidence>{};
  const std::vector<scanner::DiscoveredPackage> members = scanner::find_workspace_members(dir);
  return collect_evidence(dir, config.rule_violations, members);
}

}  // namespace quillmark::services
