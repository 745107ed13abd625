#pragma once
// What the host and the page agree on: the names of states that the page
// recognises, the message-box flags, the icon ids, and the readers of the
// page's values.
#include <cstdint>

#include "Base/qxString.h"

enum STATUS_TYPE : std::uint32_t {
  STATUS_TYPE_DOWNLOADING = 0,
  STATUS_TYPE_UNPACKING = 1,
  STATUS_TYPE_INSTALLING = 2,
  STATUS_TYPE_WARNING = 3,
  STATUS_TYPE_ERROR = 4,
  STATUS_TYPE_COMPLETED = 5,
};

enum PROGRESS_BUTTON : std::uint32_t {
  PROGRESS_BUTTON_NONE = 0,
  PROGRESS_BUTTON_CONTINUE = 1,
  PROGRESS_BUTTON_CANCEL = 2,
  PROGRESS_BUTTON_CANCEL_DISABLED = 3,
  PROGRESS_BUTTON_RETRY = 4,
};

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

// Icon resources: the application icon, the failed icon and its taskbar overlay form.
enum APPLICATION_ICON : std::uint32_t {
  APPLICATION_ICON_NORMAL = 128,
  APPLICATION_ICON_FAILED = 133,
  APPLICATION_ICON_FAILED_OVERLAY = 134,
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
