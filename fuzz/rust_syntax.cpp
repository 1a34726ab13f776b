// The Rust reader never crashes or hangs, and a file it accepts is accepted with
// the same use trees after whitespace and comments are inserted between tokens.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rust_syntax/rust_syntax.hpp"

namespace rs = quillmark::rust_syntax;

namespace {

// Before every token but the first, one of these, in turn. A comment never goes
// right after a `/`, where it would make `//` or `/*` of its own.
std::string with_separators(std::string_view source, std::size_t seed) {
  static constexpr std::string_view k_separators[] = {" ",   "\n", "/* c */", "\t", "// c\n", "/* /* nested */ */",
                                                      "\r\n"};
  std::string out;
  std::size_t copied = 0;
  std::size_t turn = seed;
  const std::vector<std::size_t> starts = rs::token_starts(source);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const std::size_t at = starts[i];
    out.append(source.substr(copied, at - copied));
    copied = at;
    std::string_view separator = k_separators[turn++ % std::size(k_separators)];
    if (separator[0] == '/' && at > 0 && source[at - 1] == '/') separator = " ";
    out.append(separator);
  }
  out.append(source.substr(copied));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const auto items = rs::parse_file(source);
  if (!items) return 0;
  const std::string spaced = with_separators(source, size);
  const auto again = rs::parse_file(spaced);
  if (!again) {
    std::fprintf(stderr, "accepted, then rejected after inserting separators: %s\n--- rewritten:\n%s\n",
                 again.error().message.c_str(), spaced.c_str());
    std::abort();
  }
  if (*items != *again) {
    std::fprintf(stderr, "different items after inserting separators\n--- rewritten:\n%s\n", spaced.c_str());
    std::abort();
  }
  return 0;
}
