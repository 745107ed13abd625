/*
 * Packs the end of a run into one 32-bit word, reads it back and words it as text or as a switch.
 * The setters change one bit field each through SetField; GetReason and GetMode check IsValid
 * first and answer 1, a value without a name in either enum, for what they cannot accept. ToString
 * builds on these two, and shows a word that is not valid only as its raw hex.
 */
#include "Base/ExitCode.h"

namespace {

// Clears the field, then sets the masked value, so the other fields stay and excess high bits are
// lost: mode 2 put into 0x01000011 gives 0x01000091, while mode 64 would be stored as 0.
void SetField(std::uint32_t& word, unsigned shift, std::uint32_t mask, std::uint32_t value) {
  word = (word & ~(mask << shift)) | ((value & mask) << shift);
}

}  // namespace

ExitCode::ExitCode(std::uint32_t reason) {
  SetTag(1);
  SetReason(reason);
}

ExitCode::ExitCode(std::uint32_t mode, std::uint32_t reason) : ExitCode(reason) { SetMode(mode); }

ExitCode ExitCode::FromWord(std::uint32_t word) {
  ExitCode code(0u);
  // The constructor's tag is overwritten with the rest, so IsValid judges the word as it was read.
  code.pvt_word = word;
  return code;
}

void ExitCode::SetTag(std::uint32_t tag) { SetField(pvt_word, 24, 0xFFu, tag); }
void ExitCode::SetReason(std::uint32_t reason) { SetField(pvt_word, 0, 0x3Fu, reason); }
void ExitCode::SetMode(std::uint32_t mode) { SetField(pvt_word, 6, 0x3Fu, mode); }
void ExitCode::SetResult(std::uint32_t result) { SetField(pvt_word, 12, 0xFFFu, result); }

// The bare words 0 and 1 pass without the tag; 2 does not.
bool ExitCode::IsValid() const { return (pvt_word >> 24) == 1u || pvt_word == 0u || pvt_word == 1u; }

std::uint32_t ExitCode::GetReason() const {
  const std::uint32_t reason = pvt_word & 0x3Fu;
  // 10 to 15 have no enumerator but pass the range check, and are worded as "unknown".
  return IsValid() && reason <= 19u ? reason : 1u;
}

std::uint32_t ExitCode::GetMode() const {
  const std::uint32_t mode = (pvt_word >> 6) & 0x3Fu;
  return IsValid() && mode <= 4u ? mode : 1u;
}

qx::String ExitCode::ToString() const {
  qx::String text;
  if (IsValid()) {
    // Zero fields are left out; 0x01000091 gives "Mode: check updates; Reason: operation finished;
    // Code: 0x01000091".
    if (GetMode() != 0) text += qx::String::Format(L"Mode: %s; ", LauncherModeToString(static_cast<std::int32_t>(GetMode())));
    if (GetReason() != 0) text += qx::String::Format(L"Reason: %s; ", ExitReasonToString(GetReason()));
    text += L"Code: 0x";
  } else {
    text += L"Unexpected code: 0x";
  }
  text += qx::String::Format(L"%08X", pvt_word);
  return text;
}

qx::String ExitReasonToString(std::uint32_t reason) {
  switch (reason) {
    case EXIT_REASON_UNSPECIFIED: return L"unspecified";
    case EXIT_REASON_SELF_RESTART: return L"self restart";
    case EXIT_REASON_USER_CLOSED: return L"user closed";
    case EXIT_REASON_USER_STARTED_GAME: return L"user started game";
    case EXIT_REASON_IDLE_SHUTDOWN: return L"idle shutdown";
    case EXIT_REASON_UNHANDLED_EXCEPTION: return L"close after unhandled exception occurred";
    case EXIT_REASON_RESTART_AFTER_EXCEPTION: return L"restart after unhandled exception occurred";
    case EXIT_REASON_PROCESS_TERMINATED: return L"process terminated";
    case EXIT_REASON_INIT_FAILED: return L"fail during initialization";
    case EXIT_REASON_OTHER_APP_RUNNING: return L"other app is running";
    case EXIT_REASON_OPERATION_FINISHED: return L"operation finished";
    case EXIT_REASON_OPERATION_CANCELED: return L"operation canceled";
    case EXIT_REASON_INVALID_SPECIFICATION: return L"operation has invalid specification";
    default: return L"unknown";
  }
}

qx::String LauncherModeToString(std::int32_t mode) {
  switch (mode) {
    case LAUNCHER_MODE_NORMAL: return L"unspecified";
    case LAUNCHER_MODE_CHECK_UPDATES: return L"check updates";
    case LAUNCHER_MODE_BACKGROUND: return L"background";
    case LAUNCHER_MODE_OPEN_PORTS: return L"open ports";
    default: return L"unknown";
  }
}

qx::String LauncherModeToSwitch(std::int32_t mode) {
  switch (mode) {
    // The normal mode has no switch, hence the empty string.
    case LAUNCHER_MODE_NORMAL: return qx::String();
    case LAUNCHER_MODE_CHECK_UPDATES: return L"-check_updates";
    case LAUNCHER_MODE_BACKGROUND: return L"-background";
    case LAUNCHER_MODE_OPEN_PORTS: return L"-openports";
    default: return L"unknown";
  }
}
