/*
 * Reads a word as a 32-bit decimal number, refusing anything but digits after the optional sign.
 */
#include "Base/qxSplitText.h"

namespace qx::utils::detail {

bool ParseWordNumber(const String& word, std::uint32_t& number) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < word.size() && (word[pos] == L'+' || word[pos] == L'-')) negative = word[pos++] == L'-';
  if (pos == word.size()) return false;
  std::uint64_t value = 0;
  for (; pos < word.size(); ++pos) {
    const wchar_t c = word[pos];
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    // Checking after each digit keeps the 64-bit value from overflowing.
    if (value > 0xFFFFFFFFull) return false;
  }
  // "-1" gives 0xFFFFFFFF; the mask brings "-0" back to 0.
  number = static_cast<std::uint32_t>(negative ? (0x100000000ull - value) & 0xFFFFFFFFull : value);
  return true;
}

}  // namespace qx::utils::detail
