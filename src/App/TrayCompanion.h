#pragma once
// The tray companion: a separate program beside the launcher (LAUNCHER_TRAY_FILE_PATH)
// that keeps the game updated in the background. The launcher starts it with a request
// ("-protocol 1 -command <name> -caller_pid <pid> [-caller_mode <mode>] [<extra>]") and
// keeps it among the user's start-up programs exactly while automatic updating is on.
// Called on the UI thread or the update activity's thread; no shared state but the
// process identity, which has its own lock.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/qxHResult.h"
#include "Base/qxString.h"

namespace qx::platform {
class ChildProcess;
}
namespace qx::utils {
class ProcessInfo;
}

class TrayCompanion {
 public:
  // The product name, the start-up entry's name.
  static constexpr const wchar_t* kProductName = L"Altivane";
  static constexpr std::int32_t kProtocol = 1;

  // Whether this process may make tray requests and change the start-up entry: the
  // process user and the session user are equal, or one of them is unknown. When not,
  // the message (if given) says why.
  static bool IsAllowed(qx::String* message);
  static bool IsAllowed(qx::String* message, qx::utils::ProcessInfo& identity);

  // Starts the companion with a request of this process (protocol 1, no forced time-out).
  static qx::HRESULT SendCommand(const wchar_t* command, std::int32_t mode, const wchar_t* extra);
  // The request's words, in order; a number is written only when it is not 0, the extra
  // text only when it is not empty.
  static std::vector<qx::String> BuildRequest(std::int32_t protocol, const wchar_t* command, std::uint32_t callerPid,
                                              std::int32_t callerMode, std::int32_t forceTimeout, const wchar_t* extra);
  static qx::HRESULT RunTrayRequest(const qx::String& program, std::int32_t protocol, const wchar_t* command,
                                std::uint32_t callerPid, std::int32_t callerMode, std::int32_t forceTimeout,
                                const wchar_t* extra, qx::platform::ChildProcess* process = nullptr);
  // Starts the program directly (no shell) with the request's words as its arguments.
  // Without a process to fill the companion is left to run on its own.
  static qx::HRESULT StartTrayProcess(const qx::String& program, const std::vector<qx::String>& request,
                                  qx::platform::ChildProcess* process = nullptr);

  // The start-up entry of the companion at LAUNCHER_TRAY_FILE_PATH, among the user's
  // start-up programs; and the same for a given companion and autostart folder.
  static qx::HRESULT RemoveFromStartup();
  static qx::HRESULT AddToStartup();
  static qx::HRESULT RemoveFromStartup(const qx::String& companion, const std::wstring& autostartFolder);
  static qx::HRESULT AddToStartup(const qx::String& companion, const std::wstring& autostartFolder);
};

// The start-up entry follows the automatic-update setting: removed when it is 1
// (disabled), added for every other value.
void UpdateTrayStartupEntry();

// The start-up's work with the companion: the entry brought in line with the setting,
// and "sync" (after "-restart" or "-commit") or "notify_started" sent with the mode,
// and "-upgraded" when the companion's program was replaced at this start.
void StartTrayCompanion(bool trayUpgraded, bool restarted, std::int32_t mode);
