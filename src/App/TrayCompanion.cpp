/*
 * Starts the tray program with a request and keeps its entry in an autostart folder.
 * StartTrayCompanion compares the users first, then brings the entry in line with the setting and
 * may send one command. A command goes from SendCommand through RunTrayRequest, where BuildRequest
 * makes its words, to StartTrayProcess. Adding and removing both list the folder and recognize the
 * companion by the program an entry holds, not by the entry's name.
 */
#include "App/TrayCompanion.h"

#include <set>

#include "App/AutostartEntries.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxProcessInfo.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/ChildProcess.h"
#include "Platform/Errors.h"
#include "Platform/System.h"

using qx::HRESULT;
using qx::String;

namespace {

// Entries named "<product> (1)" up to "<product> (999)" besides the product's own name.
constexpr int kMaxNumberedNames = 999;

// Applied to the program to start, the path to look for and the path written to an entry, so that
// all three have the same form.
String PlainPath(const String& path) {
  String plain(path);
  plain.TrimLeft(L"\\?");
  return plain;
}

String Lower(const String& text) {
  String lower(text);
  lower.MakeLower();
  return lower;
}

String Unquoted(const String& text) {
  String plain(text);
  plain.Trim(L"\"");
  return plain;
}

// Hands back the error it was given, so that a caller can log and return in one statement.
HRESULT LogStartupRegistryFailure(const wchar_t* verb, HRESULT error) {
  Log(LOG_WARNING, qx::utils::FormatErrorText(String::Format(L"Couldn't %s startup registry configuration.", verb).c_str(),
                                              static_cast<std::uint32_t>(error)));
  return error;
}

// The start-up folder opened (made when create) and its entries listed; the failure already logged.
HRESULT OpenAndList(const qx::app::AutostartFolder& folder, bool create, std::vector<std::wstring>& names) {
  if (const std::uint32_t error = folder.Open(create); error != 0) {
    return LogStartupRegistryFailure(L"check", qx::HResultFromWin32(error));
  }
  if (const std::uint32_t error = folder.ListNames(names); error != 0) {
    return LogStartupRegistryFailure(L"check", qx::HResultFromWin32(error));
  }
  return qx::S_OK;
}

// The entry's program in lower case without surrounding quotes; false for an entry
// that holds no program (skipped); a read failure is logged and returned.
bool ReadEntry(const qx::app::AutostartFolder& folder, const std::wstring& name, String& program, HRESULT& failure) {
  std::wstring value;
  const std::uint32_t error = folder.ReadProgram(name, value);
  // The failure is left untouched here. Callers set it to S_OK beforehand and so tell an entry to
  // skip from a read that failed.
  if (error == qx::platform::ERROR_INVALID_DATA) return false;
  if (error != 0) {
    failure = LogStartupRegistryFailure(L"check", qx::HResultFromWin32(error));
    return false;
  }
  // Brought to the form of the wanted path, which is in lower case too: an entry holding
  // "/opt/Game/Tray" in quotes compares as /opt/game/tray.
  program = Unquoted(Lower(String(value)));
  return true;
}

}  // namespace

bool TrayCompanion::IsAllowed(String* message) { return IsAllowed(message, *qx::utils::ProcessInfo::Instance()); }

// The message is written only on a refusal; when the answer is true it keeps what it held.
bool TrayCompanion::IsAllowed(String* message, qx::utils::ProcessInfo& identity) {
  const String processUser = identity.GetProcessUser();
  const String sessionUser = identity.GetSessionUser();
  if (processUser.empty() || sessionUser.empty() || processUser == sessionUser) return true;
  if (message != nullptr) {
    *message = String::Format(L"Process owner (%s) differs from session owner (%s).", processUser, sessionUser);
  }
  return false;
}

HRESULT TrayCompanion::SendCommand(const wchar_t* command, std::int32_t mode, const wchar_t* extra) {
  // The 0 is the forced time-out, which keeps -force_timeout out of the request; a mode of 0
  // likewise leaves out -caller_mode.
  return RunTrayRequest(qx::utils::PathVariables::Instance().GetLauncherTrayFilePath(), kProtocol, command,
                        qx::platform::GetCurrentProcessId(), mode, 0, extra);
}

std::vector<String> TrayCompanion::BuildRequest(std::int32_t protocol, const wchar_t* command, std::uint32_t callerPid,
                                                std::int32_t callerMode, std::int32_t forceTimeout,
                                                const wchar_t* extra) {
  // For example, protocol 1, command "sync", process 4711, mode 2, no time-out and "-upgraded"
  // give: -protocol 1 -command sync -caller_pid 4711 -caller_mode 2 -upgraded.
  std::vector<String> words{L"-protocol", String::Format(L"%d", protocol), L"-command", String(command)};
  if (callerPid != 0) {
    words.emplace_back(L"-caller_pid");
    words.push_back(String::Format(L"%u", callerPid));
  }
  if (callerMode != 0) {
    words.emplace_back(L"-caller_mode");
    words.push_back(String::Format(L"%d", callerMode));
  }
  if (forceTimeout != 0) {
    words.emplace_back(L"-force_timeout");
    words.push_back(String::Format(L"%d", forceTimeout));
  }
  // The extra text is added as one word, so two options in it would reach the companion as a
  // single argument.
  if (extra != nullptr && *extra != L'\0') words.emplace_back(extra);
  return words;
}

HRESULT TrayCompanion::RunTrayRequest(const String& program, std::int32_t protocol, const wchar_t* command,
                                      std::uint32_t callerPid, std::int32_t callerMode, std::int32_t forceTimeout,
                                      const wchar_t* extra, qx::platform::ChildProcess* process) {
  return StartTrayProcess(program, BuildRequest(protocol, command, callerPid, callerMode, forceTimeout, extra), process);
}

HRESULT TrayCompanion::StartTrayProcess(const String& program, const std::vector<String>& request,
                                        qx::platform::ChildProcess* process) {
  const String path = PlainPath(program);
  String line;
  // This joined line is for the log only. The process gets the words one by one, so a space inside
  // a word does not split it.
  for (const String& word : request) line += (line.empty() ? L"" : L" ") + word;
  Log(LOG_INFO, String::Format(L"Running tray request: %s %s", path, line));

  std::vector<std::wstring> arguments{path};
  arguments.insert(arguments.end(), request.begin(), request.end());
  // A companion outlives the launcher: it keeps none of the launcher's files or sockets open.
  qx::platform::ChildProcess child =
      qx::platform::ChildProcess::StartIndependent(path, arguments, std::wstring(), true);
  if (!child.IsStarted()) {
    // Read before the logging below, which could change the last error.
    const HRESULT error = qx::HResultFromWin32(qx::platform::GetLastError());
    Log(LOG_ERROR, qx::utils::FormatErrorText(L"Failed to start process", static_cast<std::uint32_t>(error)));
    LogAndSay(LOG_ERROR, String::Format(L"Cannot start the tray companion %s: %s", path,
                                        qx::utils::GetSystemErrorText(static_cast<std::uint32_t>(error))));
    return error;
  }
  // Reached only after a successful start, so a failed one leaves the caller's process object as
  // it was.
  if (process != nullptr) {
    *process = std::move(child);
  } else {
    child.Detach();
  }
  return qx::S_OK;
}

HRESULT TrayCompanion::RemoveFromStartup() {
  return RemoveFromStartup(qx::utils::PathVariables::Instance().GetLauncherTrayFilePath(),
                           qx::app::AutostartFolder::DefaultPath());
}

HRESULT TrayCompanion::AddToStartup() {
  return AddToStartup(qx::utils::PathVariables::Instance().GetLauncherTrayFilePath(),
                      qx::app::AutostartFolder::DefaultPath());
}

HRESULT TrayCompanion::RemoveFromStartup(const String& companion, const std::wstring& autostartFolder) {
  const String wanted = Lower(PlainPath(companion));
  const qx::app::AutostartFolder folder(autostartFolder);
  std::vector<std::wstring> names;
  // Passing false keeps a removal from making the folder.
  if (const HRESULT error = OpenAndList(folder, false, names); qx::Failed(error)) return error;
  bool removed = false;
  for (const std::wstring& name : names) {
    String program;
    HRESULT failure = qx::S_OK;
    if (!ReadEntry(folder, name, program, failure)) {
      if (qx::Failed(failure)) return failure;
      continue;
    }
    // The loop goes on after a match, so several entries for the same companion all go, whatever
    // their names.
    if (program != wanted) continue;
    if (const std::uint32_t error = folder.Delete(name); error != 0) {
      // Entries deleted before this failure stay deleted, and the remaining ones are not looked
      // at.
      return LogStartupRegistryFailure(L"modify", qx::HResultFromWin32(error));
    }
    removed = true;
  }
  // Finding no entry counts as success too, but without a log line.
  if (removed) Log(LOG_INFO, L"Tray executable has been removed from startup");
  return qx::S_OK;
}

HRESULT TrayCompanion::AddToStartup(const String& companion, const std::wstring& autostartFolder) {
  const String plain = PlainPath(companion);
  const String wanted = Lower(plain);
  const String product = Lower(String(kProductName));
  const qx::app::AutostartFolder folder(autostartFolder);
  std::vector<std::wstring> names;
  if (const HRESULT error = OpenAndList(folder, true, names); qx::Failed(error)) return error;
  std::set<String> taken;
  for (const std::wstring& name : names) {
    const String lower = Lower(String(name));
    // The name is noted before the entry is read, so an entry without a program still blocks its
    // name and is not overwritten. The prefix test may take in unrelated longer names; they do no
    // harm, as only exact names are looked up below.
    if (lower.compare(0, product.size(), product) == 0) taken.insert(lower);
    String program;
    HRESULT failure = qx::S_OK;
    if (!ReadEntry(folder, name, program, failure)) {
      if (qx::Failed(failure)) return failure;
      continue;
    }
    // One entry for the companion is enough, under any name: nothing is written then.
    if (program == wanted) return qx::S_OK;
  }
  // Number 0 stands for the bare product name. With "Altivane" and "altivane (1)" taken, the entry
  // becomes "Altivane (2)"; the lookup is in lower case, so names differing only in case count as
  // the same.
  for (int number = 0; number <= kMaxNumberedNames; ++number) {
    const String name = number == 0 ? String(kProductName) : String::Format(L"%s (%d)", kProductName, number);
    if (taken.count(Lower(name)) != 0) continue;
    // Writes the path with its case kept; the lower-case form serves only for comparing.
    if (const std::uint32_t error = folder.Write(name, plain); error != 0) {
      return LogStartupRegistryFailure(L"modify", qx::HResultFromWin32(error));
    }
    Log(LOG_INFO, L"Tray executable has been added to startup");
    return qx::S_OK;
  }
  // Reached only when the bare name and all 999 numbered ones are taken.
  return LogStartupRegistryFailure(L"modify", qx::E_FAIL);
}

void UpdateTrayStartupEntry() {
  const bool disabled =
      qx::utils::LauncherInfoSingle::GetLocked()->GetAutoUpdate() == qx::utils::AUTO_UPDATE_DISABLED;
  if (disabled) {
    // The result is dropped here and below: a failure is logged already, and the caller goes on
    // without the change.
    TrayCompanion::RemoveFromStartup();
  } else {
    TrayCompanion::AddToStartup();
  }
}

void StartTrayCompanion(bool trayUpgraded, bool restarted, std::int32_t mode) {
  String reason;
  // The check comes before both the entry and the request, because the functions that do that work
  // do not ask IsAllowed themselves.
  if (!TrayCompanion::IsAllowed(&reason)) {
    Log(LOG_WARNING, String::Format(L"Tray operations not allowed. %s", reason));
    return;
  }
  UpdateTrayStartupEntry();
  const bool shown = qx::utils::LauncherInfoSingle::GetLocked()->GetDisplayAutoUpdate() == DISPLAY_AUTO_UPDATE_SHOWN;
  bool isFolder = false;
  const bool exists = qx::utils::SysPathExists(qx::utils::PathVariables::Instance().GetLauncherTrayFilePath(), &isFolder);
  // With the display setting at another value, a companion that is absent, or a folder in its
  // place, is passed over silently. With it at DISPLAY_AUTO_UPDATE_SHOWN the start is tried
  // regardless, and a failure to start is logged as an error.
  if (!shown && (!exists || isFolder)) return;
  // The empty text stands for no extra word, as BuildRequest leaves it out.
  TrayCompanion::SendCommand(restarted ? L"sync" : L"notify_started", mode, trayUpgraded ? L"-upgraded" : L"");
}
