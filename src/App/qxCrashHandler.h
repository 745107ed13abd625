#pragma once
// Ending the process in order after a crash, optionally restarting the launcher.
//
// The two filters run inside a signal handler (see Platform/Crash.h): every text they
// write is prepared when a filter is installed, lines go straight to the log file's
// descriptor (lines still queued for the log are lost), and the question whether to
// restart is asked by a fresh copy of the program, started with kCrashPromptSwitch,
// whose exit status is the answer.
#include <cstdint>

#include "Base/ExitCode.h"
#include "Base/qxString.h"
#include "Platform/Crash.h"

namespace qx::utils {

// The switch that makes the program ask the player whether to restart after a crash.
inline constexpr const wchar_t* kCrashPromptSwitch = L"-crash_restart_prompt";

// The SDK name of a Windows exception code ("EXCEPTION_ACCESS_VIOLATION"), else "unknown".
const wchar_t* ExceptionCodeName(std::uint32_t code);
// "Unexpected exception: code=<name> flags=<flags> addr=<address>" (decimal numbers).
String DescribeException(const platform::CrashRecord& record);

// Logs "Termination. <word>", prints the word on standard output and ends the process
// at once with the word's exit status.
[[noreturn]] void TerminateWithExitCode(const ExitCode& code);

// The plain filter: logs the description and ends with reason 6.
void OnUnhandledException(const platform::CrashRecord& record);
// The restarting filter: logs the description, has the player asked whether to restart,
// and on OK starts the launcher with "-restart"; ends with reason 7 when the new process
// started, else 6.
void OnUnhandledExceptionRestart(const platform::CrashRecord& record);
// Installs a filter in place of the one before; call it on the main thread. The texts
// the filters write are prepared once, at the first install, and shared by every later
// one: the program is the one running, named as the path store names it once filled.
void InstallUnhandledExceptionFilter(platform::CrashHandler filter);
// The texts the installed filters write; null before the first install.
const void* InstalledCrashTexts();

// The asking side, run by the fresh copy: shows the question through the message-box
// asker and returns the answer (IDOK or IDCANCEL; IDCANCEL when nobody can ask).
int RunCrashRestartPrompt();

// The log line a filter writes, for a local time in seconds since 1970; the same text
// as FormatLogLine gives, built without allocating.
String ComposeCrashLogLine(std::int32_t level, const wchar_t* text, std::int64_t localSeconds);

}  // namespace qx::utils
