#pragma once
// A command record for the launcher, with a text form for the log and a byte packing.
#include <cstdint>
#include <vector>

#include "Base/qxString.h"

class LauncherCommandMessage {
 public:
  std::int32_t reserved = 0;  // neither form carries it
  qx::String type;
  std::int32_t protocol = 0;
  qx::String key;
  qx::String root;
  qx::String locUid;
  qx::String extra;  // carried only by the byte packing
  std::int32_t check_timeout = 0;
  std::int32_t install_timeout = 0;
  std::uint32_t update = 0;
  std::int32_t first_check_timeout = 0;
  std::int32_t force_op_timeout = 0;
  std::int32_t pid = 0;
  std::int32_t mode = 0;
  qx::String title;
  bool upgraded = false;

  // "protocol=1; type=...; key=...; locUid=...; update=install(2); ..."; values as they are.
  qx::String ToString() const;
  // Texts as a 4-byte little-endian byte count and their UTF-16LE bytes, integers as 4
  // bytes little-endian, the flag as one byte. The output is replaced only on success.
  bool Pack(std::vector<std::uint8_t>& output) const;
};
