#pragma once
// The exit-code word: why the run ended (bits 0-5), the mode (bits 6-11), the
// result of the mode's operation (bits 12-23) and the tag 1 (bits 24-31).
#include <cstdint>

#include "Base/qxString.h"

enum LAUNCHER_MODE : std::int32_t {
  LAUNCHER_MODE_NORMAL = 0,
  LAUNCHER_MODE_CHECK_UPDATES = 2,
  LAUNCHER_MODE_BACKGROUND = 3,
  LAUNCHER_MODE_OPEN_PORTS = 4,
};

enum EXIT_REASON : std::uint32_t {
  EXIT_REASON_UNSPECIFIED = 0,
  EXIT_REASON_SELF_RESTART = 2,
  EXIT_REASON_USER_CLOSED = 3,
  EXIT_REASON_USER_STARTED_GAME = 4,
  EXIT_REASON_IDLE_SHUTDOWN = 5,
  EXIT_REASON_UNHANDLED_EXCEPTION = 6,
  EXIT_REASON_RESTART_AFTER_EXCEPTION = 7,
  EXIT_REASON_PROCESS_TERMINATED = 8,
  EXIT_REASON_INIT_FAILED = 9,
  EXIT_REASON_OTHER_APP_RUNNING = 16,
  EXIT_REASON_OPERATION_FINISHED = 17,
  EXIT_REASON_OPERATION_CANCELED = 18,
  EXIT_REASON_INVALID_SPECIFICATION = 19,
};

class ExitCode {
 public:
  // A new word: tag 1 and the reason (and the mode); the result stays 0.
  explicit ExitCode(std::uint32_t reason);
  ExitCode(std::uint32_t mode, std::uint32_t reason);
  // An existing word, as read back from the application or a child process.
  static ExitCode FromWord(std::uint32_t word);

  void SetTag(std::uint32_t tag);
  void SetReason(std::uint32_t reason);
  void SetMode(std::uint32_t mode);
  void SetResult(std::uint32_t result);

  bool IsValid() const;
  std::uint32_t GetReason() const;
  std::uint32_t GetMode() const;
  std::uint32_t GetResult() const { return GetResult(pvt_word); }
  static std::uint32_t GetResult(std::uint32_t word) { return (word >> 12) & 0xFFFu; }

  // "Mode: ...; Reason: ...; Code: 0x%08X", or "Unexpected code: 0x%08X".
  qx::String ToString() const;

  std::uint32_t Word() const { return pvt_word; }

 private:
  std::uint32_t pvt_word = 0;
};

qx::String ExitReasonToString(std::uint32_t reason);
qx::String LauncherModeToString(std::int32_t mode);
qx::String LauncherModeToSwitch(std::int32_t mode);
