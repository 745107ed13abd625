#pragma once
// The text of a UTF-16LE file such as the launcher's log.
#include <string>

namespace qx::test {

// The bytes as text; a leading byte-order mark is left out and reported in hasBom.
std::wstring DecodeUtf16Le(const std::string& bytes, bool* hasBom = nullptr);

}  // namespace qx::test
