/*
 * Counts the lines of a package's Rust sources. It walks the package directory, reads each `.rs`
 * file as text and sums the per-text counts; a walk error or a read error stops the walk and
 * becomes the result.
 */
#include "scanner/package/lines_of_code.hpp"

#include <algorithm>
#include <optional>

#include "util/file.hpp"
#include "util/walk.hpp"

namespace quillmark::scanner {

std::uint64_t count_lines(std::string_view text) {
  const auto line_feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  // A last line without a line feed adds one: "a\nb" gives 1 + 1 = 2, "a\n" gives 1, and an empty
  // text gives 0.
  return line_feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

Result<std::uint64_t> count_lines_of_code(const std::filesystem::path& package_dir) {
  std::uint64_t total = 0;
  std::optional<Error> failure;
  util::walk_directory(
      package_dir, std::nullopt,
      [&](const util::WalkEntry& entry) {
        if (util::file_extension(entry.path.filename().native()) != "rs") return util::WalkControl::go_on;
        const auto text = util::read_text_file(entry.path);
        if (!text) {
          failure = text.error();
          return util::WalkControl::stop;
        }
        total += count_lines(*text);
        return util::WalkControl::go_on;
      },
      [&](const Error& error) {
        failure = error;
        return util::WalkControl::stop;
      });
  if (failure) return std::unexpected(*failure);
  return total;
}

}  // namespace quillmark::scanner
