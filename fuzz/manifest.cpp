// Manifest text to records: any bytes give a record or an error, never a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "scanner/workspace/manifest.hpp"

namespace scanner = quillmark::scanner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = scanner::parse_manifest(text);
  const auto root = scanner::parse_root_manifest(text);
  // An error always says what went wrong.
  if ((!manifest && manifest.error().message.empty()) || (!root && root.error().message.empty())) {
    std::fprintf(stderr, "an error without a message\n");
    std::abort();
  }
  return 0;
}
