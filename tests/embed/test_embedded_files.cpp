// Checks the table that cmake/embed_assets.cmake generates from
// tests/fixtures/embed against the fixture files themselves, and the lookup on
// top of it.
#include "ui/embedded_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace quillmark::ui {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Collects every regular file under the fixture directory as a pair of relative path and raw
// contents, then sorts the pairs. std::string compares its bytes as unsigned values, so this sort
// gives the byte order the table is expected to have.
Entries files_on_disk() {
  const fs::path root = QM_EMBED_FIXTURE_DIR;
  Entries entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // generic_string writes forward slashes on every platform, which matches the separators in the
    // table's paths.
    entries.emplace_back(entry.path().lexically_relative(root).generic_string(), std::move(contents));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The table is compared entry by entry with the sorted disk list, but the table itself is not
// sorted first, so this test also fails if embedded_files returns its entries out of order.
TEST(EmbeddedFiles, HoldEveryFixtureFileByteForByte) {
  Entries table;
  for (const EmbeddedFile& file : embedded_files()) table.emplace_back(file.path, file.contents);
  const Entries disk = files_on_disk();
  // Asserted first so that the loop never indexes past the end of the shorter list.
  ASSERT_EQ(table.size(), disk.size());
  for (std::size_t i = 0; i < disk.size(); ++i) {
    SCOPED_TRACE(disk[i].first);
    EXPECT_EQ(table[i].first, disk[i].first);
    EXPECT_EQ(table[i].second, disk[i].second);  // includes every byte value 0..255
  }
}

// The expected list is the whole fixture set, so a new fixture file also needs its path added
// here, at its place in byte order.
TEST(EmbeddedFiles, AreSortedInByteOrder) {
  // Byte order, not locale order: upper case before '_' before lower case,
  // '-' < '.' < '/', and bytes above 0x7f last.
  const std::vector<std::string> expected = {
      "Zebra.txt",  "_app/version.json",     "apple.txt",   "binary.bin", "empty.txt", "index.html", "nested-a.txt",
      "nested.txt", "nested/deeper/file.js", "\xC3\xA9.txt"};
  std::vector<std::string> paths;
  for (const EmbeddedFile& file : embedded_files()) paths.emplace_back(file.path);
  EXPECT_EQ(paths, expected);
}

TEST(EmbeddedFiles, FindsEveryPathAndNothingElse) {
  const auto files = embedded_files();
  for (const EmbeddedFile& file : files) {
    SCOPED_TRACE(std::string(file.path));
    // The address is checked, not just an equal path, so the lookup must return a pointer into the
    // same table it was given.
    EXPECT_EQ(find_embedded_file(files, file.path), &file);
  }
  struct Case {
    std::string_view name;
    std::string_view found;  // empty: not found
  };
  // A path with backslashes finds the entry written with forward slashes. Matching is otherwise
  // exact, so a change of case, a leading slash, a trailing space, a directory's own path or the
  // empty name finds nothing.
  const Case cases[] = {
      {"nested\\deeper\\file.js", "nested/deeper/file.js"},
      {"_app\\version.json", "_app/version.json"},
      {"Nested/deeper/file.js", ""},
      {"nested/deeper", ""},
      {"/index.html", ""},
      {"index.html ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const EmbeddedFile* file = find_embedded_file(files, c.name);
    // A null result becomes an empty view, so that it equals the empty found of the cases that
    // expect no match.
    EXPECT_EQ(file ? file->path : std::string_view(), c.found);
  }
}

TEST(EmbeddedFiles, KeepEmptyFilesAndEmbeddedNulBytes) {
  const auto files = embedded_files();
  const EmbeddedFile* empty = find_embedded_file(files, "empty.txt");
  // ASSERT rather than EXPECT, because the lines below dereference the pointer.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->contents.size(), 0u);
  const EmbeddedFile* binary = find_embedded_file(files, "binary.bin");
  ASSERT_NE(binary, nullptr);
  // The contents are 256 bytes followed by a 17-byte tail. Here only the first three bytes and the
  // tail are checked; the full contents are checked by the byte-for-byte test.
  ASSERT_EQ(binary->contents.size(), 256u + 17u);
  EXPECT_EQ(binary->contents.substr(0, 3), std::string_view("\0\1\2", 3));
  // The tail is split into adjacent literals because a hex escape takes every hex digit that
  // follows it. The explicit length 17 keeps the embedded NULs, which would otherwise end the
  // view.
  EXPECT_EQ(binary->contents.substr(256), std::string_view("\1a\x7f"
                                                           "F\x80"
                                                           "0\xff"
                                                           "9\0b\\x41\"\\\0",
                                                           17));
}

}  // namespace
}  // namespace quillmark::ui
