#pragma once
// Starting the launcher's own program again, finding another running launcher and
// bringing its window forward.
#include <cstdint>
#include <vector>

#include "Base/qxString.h"

namespace qx::utils {

// Starts this program's executable again with the arguments, each reaching the new
// process whole; without arguments, with this process's own. Never with more rights
// than this process has: the program lies in the game folder, which the player may
// write. The new process inherits the current folder and is not waited for. False,
// with the last error set, when it could not be started.
bool StartProcess(const std::vector<String>& arguments);
bool StartProcess();

// The text for a shell-execution error value: "Success" from 32 up, the fixed English
// text for the values the shell defines, else empty.
String GetShellExecuteErrorText(std::uint32_t instApp);
// FormatErrorText of prefix and code when the code is not 0; else
// "<prefix>. Error(0x%08lx): <shell-execution text>" of the instApp value.
String FormatErrorTextWithPrefix(const wchar_t* prefix, std::uint32_t instApp, std::uint32_t code);

// The id of another running process whose executable is exactly the given file (a
// relative path counts from the current folder); 0 when there is none or it cannot be
// told (another user's processes are not seen).
std::uint32_t FindRunningProcess(const wchar_t* path);
// Asks the process to bring its window to the front: 0 when it did, else the Windows
// error that says why not (platform/ActivationChannel.h).
std::uint32_t ActivateProcessWindow(std::uint32_t processId);

}  // namespace qx::utils
