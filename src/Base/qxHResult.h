#pragma once
// Result codes in the HRESULT convention, which the named objects and the process
// identity answer with: 0 success, negative (bit 31 set) failure.
#include <cstdint>

namespace qx {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// A Windows error as a result code: 0 and negative values unchanged, any other value
// 0x80070000 with its low 16 bits.
constexpr HRESULT HResultFromWin32(std::uint32_t code) {
  const auto value = static_cast<HRESULT>(code);
  return value <= 0 ? value : static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}

constexpr bool Failed(HRESULT result) { return result < 0; }

}  // namespace qx
