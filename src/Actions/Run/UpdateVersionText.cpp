/*
 * Brings version texts to one form in two steps: unknown versions are folded first, then the part
 * picks the content or the build pattern. A text that misses its pattern, "unknown" included,
 * passes through as it came.
 */
#include "Actions/Run/UpdateVersionText.h"

#include <regex>

using qx::String;

namespace {

String NormalizeUnknown(const String& version) {
  String lower = version;
  lower.MakeLower();
  return lower.rfind(L"0.unknown", 0) == 0 ? String(L"unknown") : version;
}

String NormalizeContentVersion(const String& version) {
  static const std::wregex kMajorMinor(L"^[0-9]+\\.[0-9]+$");
  static const std::wregex kLeadingZeros(L"^0+");
  static const std::wregex kLeadingDot(L"^\\.");
  if (!std::regex_match(version, kMajorMinor)) return version;
  // "007.12" becomes "7.12", but "000.5" becomes ".5", so the next step puts the "0" back.
  const std::wstring trimmed = std::regex_replace(version, kLeadingZeros, L"");
  return String(std::regex_replace(trimmed, kLeadingDot, L"0."));
}

// One leading "0" goes.
std::wstring DropLeadingZero(std::wstring digits) {
  // At most one zero goes, so "00" still leaves "0" and no field ends up empty.
  if (!digits.empty() && digits.front() == L'0') digits.erase(0, 1);
  return digits;
}

String NormalizeBuildVersion(const String& version) {
  static const std::wregex kBuild(L"^[0-9]{5}\\.[0-9]+$");
  if (!std::regex_match(version, kBuild)) return version;
  return String::Format(L"%s.%s.%s.%s", version.substr(0, 1), DropLeadingZero(version.substr(1, 2)),
                        DropLeadingZero(version.substr(3, 2)), version.substr(6));
}

}  // namespace

String UpdateVersionText::Normalize(const String& part, const String& version) {
  try {
    const String known = NormalizeUnknown(version);
    return part == L"content" ? NormalizeContentVersion(known) : NormalizeBuildVersion(known);
  } catch (...) {
    return version;
  }
}
