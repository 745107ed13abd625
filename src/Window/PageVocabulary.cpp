/*
 * Translates between the numbers of the host and the words of the page. The name functions mostly
 * index a fixed table, so the order of its entries is part of the agreement. The way back is
 * coarser: automatic-update types 2 and 3 both go out as "ENABLE", which is read as 2.
 */
#include "Window/PageVocabulary.h"

#include <sstream>

#include "Base/AutoUpdateType.h"

namespace {

// N comes from the array itself, so a longer table needs no other change.
template <std::size_t N>
const wchar_t* Lookup(const wchar_t* const (&names)[N], std::uint32_t value) {
  return value < N ? names[value] : L"";
}

}  // namespace

const wchar_t* StatusTypeName(std::uint32_t type) {
  static const wchar_t* const kNames[] = {L"DOWNLOADING", L"UNPACKING", L"INSTALLING",
                                          L"WARNING",     L"ERROR",     L"COMPLETED"};
  return Lookup(kNames, type);
}

const wchar_t* ProgressButtonName(std::uint32_t type) {
  static const wchar_t* const kNames[] = {L"NONE", L"CONTINUE", L"CANCEL", L"CANCEL_DISABLED", L"RETRY"};
  return Lookup(kNames, type);
}

// The entries follow AUTO_UPDATE_CONTROL; unlike in EnableDisableName, the disabled state is the
// highest value.
const wchar_t* AutoUpdateControlName(std::uint32_t state) {
  static const wchar_t* const kNames[] = {L"NONE", L"ENABLED", L"DISABLED"};
  return Lookup(kNames, state);
}

const wchar_t* EnableDisableName(std::uint32_t mode) {
  static const wchar_t* const kNames[] = {L"DISABLE", L"ENABLE"};
  return Lookup(kNames, mode);
}

const wchar_t* ShowHideName(std::uint32_t visibility) {
  static const wchar_t* const kNames[] = {L"HIDE", L"SHOW"};
  return Lookup(kNames, visibility);
}

const wchar_t* AutoUpdateTypeName(std::uint32_t type) {
  switch (ClampAutoUpdateType(type)) {
    case 1:
      return L"DISABLE";
    case 2:
    case 3:
      return L"ENABLE";
    default:
      return L"";
  }
}

const wchar_t* FlagText(bool flag) { return flag ? L"TRUE" : L"FALSE"; }

qx::String FormatDecimal(std::int32_t value) { return qx::String::Format(L"%d", value); }

std::int32_t IsEnableText(const wchar_t* text) { return qx::String(text) == L"ENABLE" ? 1 : 0; }

std::int32_t AutoUpdateTypeFromText(const wchar_t* text) { return qx::String(text) == L"ENABLE" ? 2 : 1; }

std::int32_t ParseIntStrict(const wchar_t* text) {
  std::wistringstream in{qx::String(text)};
  std::int32_t value = 0;
  // A number beyond 32 bits fails here too. The result 0 does not tell a bad text from "0": " 42"
  // gives 42, "42 " and "42px" give 0.
  if (!(in >> value)) return 0;
  // Anything after the number, a blank included, makes the text no number.
  if (in.peek() != std::char_traits<wchar_t>::eof()) return 0;
  return value;
}
