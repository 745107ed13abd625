#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx::test {

// Bytes that differ from position to position and from seed to seed, so that a
// piece written at the wrong offset shows.
inline std::string PatternBytes(std::size_t size, std::uint32_t seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

}  // namespace qx::test
