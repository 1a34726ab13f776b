/*
 * Tests the file-system queries. exists, is_directory, file_type and directory_id follow symbolic
 * links unless Links::not_followed is passed. list_directory reports each entry's own type without
 * following links, and on failure returns the system's error text with its errno.
 */
#include "util/file_system.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "temp_dir.hpp"

namespace quillmark::util {
namespace {

using quillmark::testing::TempDir;

TEST(FileSystem, LinksAreFollowedUnlessAskedNotTo) {
  TempDir dir;
  dir.write("file", "x");
  dir.mkdir("dir");
  std::filesystem::create_symlink("dir", dir.path() / "dir-link");
  // A link to a name that does not exist, used to tell a followed lookup from one that is not
  // followed.
  std::filesystem::create_symlink("missing", dir.path() / "dangling");

  EXPECT_TRUE(util::exists(dir.path() / "file"));
  EXPECT_TRUE(util::is_directory(dir.path() / "dir-link"));
  EXPECT_FALSE(util::is_directory(dir.path() / "file"));
  EXPECT_FALSE(util::exists(dir.path() / "dangling"));
  // Without following, the dangling link itself is seen as a symlink. Following it hits the
  // missing target and returns ENOENT.
  EXPECT_EQ(file_type(dir.path() / "dangling", Links::not_followed), FileType::symlink);
  EXPECT_EQ(file_type(dir.path() / "dangling").error().message, "No such file or directory (os error 2)");
  // The link and the directory yield the same id; a regular file yields none.
  EXPECT_EQ(directory_id(dir.path() / "dir-link"), directory_id(dir.path() / "dir"));
  EXPECT_FALSE(directory_id(dir.path() / "file"));
}

TEST(FileSystem, ListingGivesEachEntrysOwnTypeOrTheSystemsError) {
  TempDir dir;
  dir.write("file", "x");
  dir.mkdir("dir");
  std::filesystem::create_symlink("dir", dir.path() / "link");

  auto listed = list_directory(dir.path());
  ASSERT_TRUE(listed) << listed.error().message;
  // Listing order is not fixed, so entries are sorted by name before comparing.
  std::sort(listed->begin(), listed->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  using Type = DirectoryEntry::Type;
  std::vector<std::pair<std::string, Type>> seen;
  for (const DirectoryEntry& entry : *listed) seen.emplace_back(entry.name, entry.type);
  // A regular file shows as other and the link as symlink rather than as the directory it points
  // to.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Type>>{
                      {"dir", Type::directory}, {"file", Type::other}, {"link", Type::symlink}}));

  EXPECT_EQ(list_directory(dir.path() / "missing").error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(list_directory(dir.path() / "file").error().message, "Not a directory (os error 20)");
}

}  // namespace
}  // namespace quillmark::util
