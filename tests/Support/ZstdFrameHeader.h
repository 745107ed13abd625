#pragma once
// Rewrites the header of a zstd frame (a bdiff difference file) so that it asks the
// decoder for another window, or declares another content size, leaving the
// frame's blocks as they are: the frame still decodes when the window is large
// enough (and, for the size, when it is the true one).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace qx::test {

namespace zstd_header {

struct Parts {
  bool checksum = false;
  unsigned dictFlag = 0;
  std::string dictId;
  std::optional<unsigned char> windowByte;  // none in a single-segment header
  std::optional<std::uint64_t> contentSize;
  std::string blocks;  // everything after the header
};

inline Parts Split(const std::string& frame) {
  constexpr std::size_t kMagic = 4;
  if (frame.size() < kMagic + 1) throw std::invalid_argument("no frame");
  Parts parts;
  const auto descriptor = static_cast<unsigned char>(frame[kMagic]);
  const unsigned fcsFlag = descriptor >> 6;
  const bool singleSegment = (descriptor & 0x20u) != 0;
  parts.dictFlag = descriptor & 0x03u;
  parts.checksum = (descriptor & 0x04u) != 0;
  std::size_t at = kMagic + 1;
  if (!singleSegment) parts.windowByte = static_cast<unsigned char>(frame[at++]);
  const std::size_t dictBytes = parts.dictFlag == 0 ? 0 : parts.dictFlag == 3 ? 4 : parts.dictFlag;
  parts.dictId = frame.substr(at, dictBytes);
  at += dictBytes;
  const std::size_t fcsBytes = fcsFlag == 0 ? (singleSegment ? 1 : 0) : std::size_t{1} << fcsFlag;
  if (fcsBytes != 0) {
    std::uint64_t contentSize = 0;
    for (std::size_t i = 0; i < fcsBytes; ++i)
      contentSize |= std::uint64_t{static_cast<unsigned char>(frame[at + i])} << (8 * i);
    if (fcsBytes == 2) contentSize += 256;
    parts.contentSize = contentSize;
  }
  at += fcsBytes;
  parts.blocks = frame.substr(at);
  return parts;
}

// A multi-segment header: the window descriptor, then the content size in 8 bytes.
inline std::string Join(const std::string& frame, const Parts& parts, unsigned char windowByte) {
  std::string header = frame.substr(0, 4);
  const bool sized = parts.contentSize.has_value();
  header += static_cast<char>((sized ? 0xC0u : 0u) | (parts.checksum ? 0x04u : 0u) | parts.dictFlag);
  header += static_cast<char>(windowByte);
  header += parts.dictId;
  for (int i = 0; sized && i < 8; ++i) header += static_cast<char>((*parts.contentSize >> (8 * i)) & 0xFFu);
  return header + parts.blocks;
}

}  // namespace zstd_header

// frame: one zstd frame as the bdiff engine writes it. windowLog: 10 to 41.
inline std::string WithWindowLog(const std::string& frame, int windowLog) {
  if (windowLog < 10 || windowLog > 41) throw std::invalid_argument("no window");
  const zstd_header::Parts parts = zstd_header::Split(frame);
  return zstd_header::Join(frame, parts, static_cast<unsigned char>((windowLog - 10) << 3));
}

// frame: a zstd frame with a window descriptor (not single-segment); its header then
// declares contentSize, whatever its blocks hold.
inline std::string WithContentSize(const std::string& frame, std::uint64_t contentSize) {
  zstd_header::Parts parts = zstd_header::Split(frame);
  if (!parts.windowByte) throw std::invalid_argument("a single-segment frame");
  parts.contentSize = contentSize;
  return zstd_header::Join(frame, parts, *parts.windowByte);
}

}  // namespace qx::test
