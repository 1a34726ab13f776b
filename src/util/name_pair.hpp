#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// A directed pair of names (two packages, two layers) as a key of hashed sets and
// maps. It views the names: they must outlive the key.
namespace quillmark::util {

struct NamePair {
  std::string_view from;
  std::string_view to;
  bool operator==(const NamePair&) const = default;
};

struct NamePairHash {
  std::size_t operator()(const NamePair& pair) const {
    const std::size_t from = std::hash<std::string_view>{}(pair.from);
    return from ^ (std::hash<std::string_view>{}(pair.to) + 0x9e3779b97f4a7c15ULL + (from << 6) + (from >> 2));
  }
};

}  // namespace quillmark::util
