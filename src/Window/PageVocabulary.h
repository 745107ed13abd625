#pragma once
// What the host and the page agree on: the names of states that the page
// recognises (the status types, buttons and icons themselves are the page
// state's, below the window), the message-box flags, and the readers of the
// page's values.
#include <cstdint>

#include "Actions/Run/PageState.h"
#include "Base/qxString.h"

enum AUTO_UPDATE_CONTROL : std::uint32_t {
  AUTO_UPDATE_CONTROL_NONE = 0,
  AUTO_UPDATE_CONTROL_ENABLED = 1,
  AUTO_UPDATE_CONTROL_DISABLED = 2,
};

// The page's message-box type bits.
enum MESSAGE_BOX_FLAGS : std::uint32_t {
  MBF_OK = 0x0001,
  MBF_OKCANCEL = 0x0002,
  MBF_YESNO = 0x0004,
  MBF_ICONQUESTION = 0x0100,
  MBF_ICONERROR = 0x0200,
  MBF_ICONWARNING = 0x0400,
  MBF_NOCLOSE = 0x1000,
};

// Why the update does not run.
enum UpdateStopReason : std::uint32_t {
  UPDATE_STOP_REASON_NONE = 0,
  UPDATE_STOP_REASON_PAUSED = 1,
  UPDATE_STOP_REASON_CLIENT_STARTED = 2,
};

// Each gives the empty text for a value outside its vocabulary.
const wchar_t* StatusTypeName(std::uint32_t type);
const wchar_t* ProgressButtonName(std::uint32_t type);
const wchar_t* AutoUpdateControlName(std::uint32_t state);
const wchar_t* EnableDisableName(std::uint32_t mode);
const wchar_t* ShowHideName(std::uint32_t visibility);
// The type clamped first (0 becomes 1, above 4 becomes 4): 1 "DISABLE", 2 and 3 "ENABLE", 4 "".
const wchar_t* AutoUpdateTypeName(std::uint32_t type);
const wchar_t* FlagText(bool flag);

// A 32-bit signed value in base 10.
qx::String FormatDecimal(std::int32_t value);

// Readers of the values the page sends.
std::int32_t IsEnableText(const wchar_t* text);
std::int32_t AutoUpdateTypeFromText(const wchar_t* text);
// A whole text that is one decimal integer (leading white space allowed); 0 otherwise.
std::int32_t ParseIntStrict(const wchar_t* text);
