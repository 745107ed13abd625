#pragma once
// Rewrites the header of a zstd frame (a bdiff difference file) so that it asks the
// decoder for another window, leaving the frame's blocks as they are: the frame
// still decodes when the window is large enough.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qx::test {

// frame: one zstd frame as the bdiff engine writes it. windowLog: 10 to 41.
inline std::string WithWindowLog(const std::string& frame, int windowLog) {
  constexpr std::size_t kMagic = 4;
  if (frame.size() < kMagic + 1 || windowLog < 10 || windowLog > 41) throw std::invalid_argument("no frame");
  const auto descriptor = static_cast<unsigned char>(frame[kMagic]);
  const unsigned fcsFlag = descriptor >> 6;
  const bool singleSegment = (descriptor & 0x20u) != 0;
  const unsigned dictFlag = descriptor & 0x03u;
  const bool checksum = (descriptor & 0x04u) != 0;
  std::size_t at = kMagic + 1 + (singleSegment ? 0 : 1);
  const std::size_t dictBytes = dictFlag == 0 ? 0 : dictFlag == 3 ? 4 : dictFlag;
  const std::string dictId = frame.substr(at, dictBytes);
  at += dictBytes;
  const std::size_t fcsBytes = fcsFlag == 0 ? (singleSegment ? 1 : 0) : std::size_t{1} << fcsFlag;
  std::uint64_t contentSize = 0;
  for (std::size_t i = 0; i < fcsBytes; ++i)
    contentSize |= std::uint64_t{static_cast<unsigned char>(frame[at + i])} << (8 * i);
  if (fcsBytes == 2) contentSize += 256;
  at += fcsBytes;

  // A multi-segment header: the window descriptor, then the content size in 8 bytes.
  std::string header = frame.substr(0, kMagic);
  const bool sized = fcsBytes != 0;
  header += static_cast<char>((sized ? 0xC0u : 0u) | (checksum ? 0x04u : 0u) | dictFlag);
  header += static_cast<char>((windowLog - 10) << 3);
  header += dictId;
  for (int i = 0; sized && i < 8; ++i) header += static_cast<char>((contentSize >> (8 * i)) & 0xFFu);
  return header + frame.substr(at);
}

}  // namespace qx::test
