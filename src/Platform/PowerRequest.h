#pragma once
// Keeping the machine (and its display) awake while long work runs: the
// execution-state request of the launcher. On Linux a logind inhibitor lock
// ("sleep:idle", mode "block") taken over the system D-Bus; where there is no
// system bus or no logind the request changes nothing but the recorded state.
#include <cstdint>
#include <string>

namespace qx::platform {

enum EXECUTION_STATE : std::uint32_t {
  ES_SYSTEM_REQUIRED = 0x00000001,
  ES_DISPLAY_REQUIRED = 0x00000002,
  ES_CONTINUOUS = 0x80000000,
};

// With ES_CONTINUOUS the flags are the process's state until the next
// continuous request: system or display required takes the inhibitor, neither
// lets it go. Without ES_CONTINUOUS nothing lasting changes. Returns the state
// before the call. note, when given, receives what was done, for the log.
std::uint32_t SetExecutionState(std::uint32_t flags, std::string* note = nullptr);

// Whether the process holds an inhibitor lock now.
bool IsKeepingAwake();

}  // namespace qx::platform
