// Whatever the definition reader accepts, written in either form and read back,
// is the same definition, and the file form is written byte for byte the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "persistence/config.hpp"

namespace persistence = quillmark::persistence;

namespace {

// Prints the text with an explicit length because fuzz input may hold NULs and has no terminator,
// then aborts so the fuzzer records the input.
[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s\n--- text:\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void check_violations(std::string_view json) {
  const auto violations = persistence::read_rule_violations(json);
  // The check applies only to inputs that read as violations. Their compact form must read back as
  // equal.
  if (!violations) return;
  const std::string written = persistence::write_rule_violations_compact(*violations);
  const auto again = persistence::read_rule_violations(written);
  if (!again || *again != *violations) fail("violations changed in a round trip", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  check_violations(json);
  const auto config = persistence::read_config(json);
  // Both readers must accept or reject the same inputs; only the yes or no is compared, not the
  // error.
  if (config.has_value() != persistence::read_config_classified(json).has_value()) {
    fail("the two readers disagree", json);
  }
  if (!config) return 0;

  const std::string pretty = persistence::write_config_pretty(*config);
  const auto from_pretty = persistence::read_config(pretty);
  if (!from_pretty) fail(("file form not read back: " + from_pretty.error().message).c_str(), pretty);
  if (*from_pretty != *config) fail("file form read back as another definition", pretty);
  // The pretty form must be a fixed point: reading it and writing it again gives the same bytes.
  if (persistence::write_config_pretty(*from_pretty) != pretty) fail("file form not written the same twice", pretty);

  const std::string compact = persistence::write_config_compact(*config);
  const auto from_compact = persistence::read_config(compact);
  // The compact form only has to read back as an equal definition; its bytes are not compared.
  if (!from_compact || *from_compact != *config) fail("wire form read back as another definition", compact);
  return 0;
}
