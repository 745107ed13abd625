/*
 * Turns UTF-16LE bytes into wide text by joining byte pairs, low byte first: 41 00 becomes U+0041.
 */
#include "Support/Utf16Text.h"

#include "Platform/Text.h"

namespace qx::test {

std::wstring DecodeUtf16Le(const std::string& bytes, bool* hasBom) {
  const bool bom = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  if (hasBom) *hasBom = bom;
  std::u16string units;
  // Starts behind a byte-order mark; an odd last byte is dropped.
  for (std::size_t i = bom ? 2 : 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return platform::FromUtf16(units);
}

}  // namespace qx::test
