#pragma once
// Large files for benchmarks: incompressible-looking content and a comparison
// that reads both files piece by piece.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace qx::test {

// Each MiB is stamped with its number so that no two are alike.
inline void WriteLargeFile(const std::filesystem::path& path, std::int64_t size) {
  constexpr std::int64_t kMiB = 1024 * 1024;
  std::vector<char> block(kMiB);
  std::uint64_t x = 88172645463325252ull;
  for (char& c : block) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  std::ofstream out(path, std::ios::binary);
  for (std::int64_t i = 0; i < size / kMiB; ++i) {
    std::memcpy(block.data(), &i, sizeof i);
    out.write(block.data(), kMiB);
  }
}

inline bool SameFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  const auto sizeA = std::filesystem::file_size(a, ec);
  if (ec || sizeA != std::filesystem::file_size(b, ec) || ec) return false;
  std::ifstream ia(a, std::ios::binary);
  std::ifstream ib(b, std::ios::binary);
  std::vector<char> ba(4 * 1024 * 1024);
  std::vector<char> bb(4 * 1024 * 1024);
  while (ia && ib) {
    ia.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    ib.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (ia.gcount() != ib.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(ia.gcount())) != 0)
      return false;
  }
  return true;
}

}  // namespace qx::test
