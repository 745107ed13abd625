#pragma once
// Starting and finding processes, and the accounts they run under.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::platform {

// Starts the program with the argument vector as it stands: each argument reaches the
// new process whole (no command line is joined, no shell is involved). The program is a
// path, or a bare name looked up in PATH. The child inherits the current folder and the
// environment, and is reaped in the background when nobody waits for it. Returns the
// process id, or 0 with the last error set.
std::uint32_t StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments);

// This process's arguments after the program name, each whole (/proc/self/cmdline).
std::vector<std::wstring> GetOwnArguments();

// The executable of a running process (/proc/<pid>/exe); empty when it cannot be read.
// An executable replaced on disk since the process started still gives its old path.
std::wstring GetProcessExecutable(std::uint32_t processId);
// Every running process id, in increasing order.
std::vector<std::uint32_t> ListProcesses();

// The name of the account the process runs under (effective user); empty with the
// last error set when it has none.
std::wstring GetProcessUserName();
// The account logged on to this process's session: the logind session's user, else the
// audit login user (kept through su, sudo and pkexec), else the terminal's login name.
std::wstring GetSessionUserName();

// Gives the calling thread the lowest scheduling priority (nice 19), for background
// work that must not slow the window; false with the last error set when refused.
bool LowerCurrentThreadPriority();

}  // namespace qx::platform
