#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include <stdlib.h>

namespace quillmark::testing {

// A fresh directory under the system's temporary directory, removed afterwards
// unless the test has failed: then it stays, and its path is printed, to be looked at.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmark-test-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    if (::testing::Test::HasFailure()) {
      std::cerr << "Test data has been left in " << m_path.string() << '\n';
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  // Writes `contents` to `relative`, creating parent directories.
  std::filesystem::path write(std::string_view relative, std::string_view contents) const {
    const std::filesystem::path file = m_path / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    return file;
  }

  std::filesystem::path mkdir(std::string_view relative) const {
    const std::filesystem::path dir = m_path / relative;
    std::filesystem::create_directories(dir);
    return dir;
  }

 private:
  std::filesystem::path m_path;
};

inline std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quillmark::testing
