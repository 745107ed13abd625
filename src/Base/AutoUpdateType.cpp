/*
 * Words the update type and folds it into range; each word brings the opening bracket that the
 * shared format closes, so 7 gives "invalid(7)".
 */
#include "Base/AutoUpdateType.h"

qx::String AutoUpdateTypeToString(std::uint32_t type) {
  const wchar_t* word = L"invalid(";
  switch (type) {
    case 0: word = L"default-disabled("; break;
    case 1: word = L"disabled("; break;
    case 2: word = L"install("; break;
    case 3: word = L"check("; break;
    default: break;
  }
  return qx::String::Format(L"%s%u)", word, type);
}

std::int32_t ClampAutoUpdateType(std::uint32_t value) {
  if (value == 0) return 1;
  if (value <= 3) return static_cast<std::int32_t>(value);
  return 4;
}
