#include "Base/ExitStatus.h"

#include "Base/ExitCode.h"

int ProcessExitStatus(std::uint32_t word, bool updateFailed) {
  const ExitCode code = ExitCode::FromWord(word);
  const std::uint32_t result = code.GetResult();
  // A check-updates run whose word is not a valid one (the mode put into a word
  // of 0) still answers as a check: never as "updates exist".
  if (!code.IsValid() && ((word >> 6) & 0x3Fu) == LAUNCHER_MODE_CHECK_UPDATES) return 2;
  switch (code.GetMode()) {
    case LAUNCHER_MODE_CHECK_UPDATES:
      switch (result / 100) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 3: return 3;
        // No check result (the run failed to start or lost its check): the
        // answer of a failed check, so that it is never read as one of the
        // others; the word keeps the reason.
        default: return 2;
      }
    case LAUNCHER_MODE_OPEN_PORTS: return result == 0 ? 0 : 1;
    default: break;
  }
  switch (code.GetReason()) {
    case EXIT_REASON_SELF_RESTART:
    case EXIT_REASON_USER_CLOSED:
    case EXIT_REASON_USER_STARTED_GAME:
    case EXIT_REASON_OPERATION_FINISHED: return 0;
    case EXIT_REASON_IDLE_SHUTDOWN: return updateFailed ? static_cast<int>(EXIT_REASON_IDLE_SHUTDOWN) : 0;
    default: return static_cast<int>(code.GetReason());
  }
}
