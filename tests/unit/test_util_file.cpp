/*
 * Tests the file helpers: read errors carry the system's message with its errno, only regular
 * files are read, and UTF-8 is checked only by the text reader. It also tests that
 * write_file_atomic replaces the whole file, keeps its permission bits, leaves no temporary file,
 * writes through a symbolic link, and fails where a plain write would.
 */
#include "util/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.hpp"

namespace quillmark::util {
namespace {

using quillmark::testing::read_all;
using quillmark::testing::TempDir;

TEST(ReadFile, ErrorsCarryTheSystemText) {
  TempDir dir;
  EXPECT_EQ(read_file(dir.path() / "missing").error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir.path()).error().message, "Is a directory (os error 21)");
  // The trailing 0xFF byte is not valid UTF-8, so read_text_file fails while read_file returns the
  // bytes as they are.
  dir.write("bad.txt", "ok\xFF");
  EXPECT_EQ(read_text_file(dir.path() / "bad.txt").error().message, "stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(dir.path() / "bad.txt").value(), "ok\xFF");
}

// A FIFO and a link to /dev/zero are both refused. The link is followed, so it is judged by its
// target, a character device.
TEST(ReadFile, OnlyRegularFilesAreRead) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
  for (const char* name : {"pipe", "zero"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(dir.path() / name).error().message, "Not a regular file");
  }
}

// The new contents are shorter than the old, so any tail left from the old contents would show up
// in the read.
TEST(WriteFileAtomic, ReplacesWholeAndKeepsPermissionBits) {
  TempDir dir;
  const auto file = dir.write("def.json", "old contents that are longer");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(write_file_atomic(file, "new"));
  EXPECT_EQ(read_all(file), "new");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The link stays a link and its target gets the new contents, so the link itself is not replaced
// with a plain file.
TEST(WriteFileAtomic, ReplacesTheTargetOfASymbolicLink) {
  TempDir dir;
  const auto target = dir.write("real/def.json", "old");
  std::filesystem::create_symlink("real/def.json", dir.path() / "link.json");
  ASSERT_TRUE(write_file_atomic(dir.path() / "link.json", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(read_all(target), "new");
}

TEST(WriteFileAtomic, RefusesWhatAPlainWriteWould) {
  TempDir dir;
  dir.mkdir("a-directory");
  EXPECT_EQ(write_file_atomic(dir.path() / "a-directory", "x").error().message, "Is a directory (os error 21)");
  EXPECT_EQ(write_file_atomic(dir.path() / "no/such/dir/file", "x").error().message,
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillmark::util
