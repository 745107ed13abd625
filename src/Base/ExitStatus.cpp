#include "Base/ExitStatus.h"

#include "Base/ExitCode.h"

int ProcessExitStatus(std::uint32_t word) {
  const ExitCode code = ExitCode::FromWord(word);
  const std::uint32_t result = code.GetResult();
  switch (code.GetMode()) {
    case LAUNCHER_MODE_CHECK_UPDATES:
      switch (result / 100) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 3: return 3;
        default: break;  // no check result: the reason tells
      }
      break;
    case LAUNCHER_MODE_OPEN_PORTS: return result == 0 ? 0 : 1;
    default: break;
  }
  switch (code.GetReason()) {
    case EXIT_REASON_SELF_RESTART:
    case EXIT_REASON_USER_CLOSED:
    case EXIT_REASON_USER_STARTED_GAME:
    case EXIT_REASON_IDLE_SHUTDOWN:
    case EXIT_REASON_OPERATION_FINISHED: return 0;
    default: return static_cast<int>(code.GetReason());
  }
}
