/*
 * Compares file checksums with zlib's own results over the same bytes and checks that each kind of
 * failure has its own status. The chunk size is given in MiB, and the progress callback runs once
 * per chunk, where returning false cancels the sum.
 */
#include "Base/qxChecksum.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "Support/TempDir.h"

namespace {

using namespace qx::utils;

TEST(ChecksumTest, AdlerAndCrcMatchZlib) {
  qx::test::TempDir dir;
  // Chunks of 1 MiB split this into three full ones and a last one of 17 bytes, hence four
  // progress reports.
  std::string data(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  const std::wstring path = dir.WriteFile("data.bin", data);
  const auto* bytes = reinterpret_cast<const Bytef*>(data.data());

  std::vector<float> fractions;
  const auto record = [&fractions](float f) {
    fractions.push_back(f);
    return true;
  };
  const FileChecksum adler = GetFileChecksum(path.c_str(), CHECKSUM_ADLER32, 1, record);
  ASSERT_TRUE(adler.Ok());
  EXPECT_EQ(adler.value, adler32_z(1, bytes, data.size()));
  ASSERT_EQ(fractions.size(), 4u);
  EXPECT_FLOAT_EQ(fractions.back(), 1.0f);

  const FileChecksum crc = GetFileChecksum(path.c_str(), CHECKSUM_CRC32, 2);
  ASSERT_TRUE(crc.Ok());
  EXPECT_EQ(crc.value, crc32_z(0, bytes, data.size()));

  // Adler-32 starts from 1, so a file without bytes yields 1 and still counts as success.
  const FileChecksum empty = GetFileChecksum(dir.WriteFile("empty", "").c_str(), CHECKSUM_ADLER32, 1);
  ASSERT_TRUE(empty.Ok());
  EXPECT_EQ(empty.value, 1u);
}

TEST(ChecksumTest, FailuresAreToldApartFromSums) {
  qx::test::TempDir dir;
  const std::wstring path = dir.WriteFile("data.bin", std::string(100, 'x'));
  EXPECT_EQ(GetFileChecksum(path.c_str(), CHECKSUM_CRC32, 0).status, FileChecksum::BAD_ARGUMENT);
  EXPECT_EQ(GetFileChecksum(path.c_str(), 2, 1).status, FileChecksum::BAD_ARGUMENT);
  EXPECT_EQ(GetFileChecksum(dir.Wide("missing").c_str(), CHECKSUM_CRC32, 1).status, FileChecksum::OPEN_FAILED);
  // A folder can be opened but not read, which reaches the read failure.
  EXPECT_EQ(GetFileChecksum(dir.Wide().c_str(), CHECKSUM_CRC32, 1).status, FileChecksum::READ_FAILED);
  const auto stop = [](float) { return false; };
  EXPECT_EQ(GetFileChecksum(path.c_str(), CHECKSUM_ADLER32, 1, stop).status, FileChecksum::CANCELLED);
}

TEST(ChecksumTest, FilesOfFourGigabytesAndMoreReportSaneProgress) {
  qx::test::TempDir dir;
  const std::wstring path = dir.WriteFile("big.bin", "");
  // Extending by truncate stores no data. Cut to 32 bits, this size would be just 5.
  ASSERT_EQ(truncate((dir.Path() / "big.bin").c_str(), (4ll << 30) + 5), 0);
  float first = -1;
  // Stop after the first chunk: the fraction is measured against the whole 64-bit size.
  const auto firstOnly = [&first](float f) {
    first = f;
    return false;
  };
  EXPECT_EQ(GetFileChecksum(path.c_str(), CHECKSUM_CRC32, 64, firstOnly).status, FileChecksum::CANCELLED);
  // 64 MiB of 4096 MiB is 0.015625.
  EXPECT_NEAR(first, 64.0 / (4 * 1024 + 0.0), 1e-4);
}

}  // namespace
