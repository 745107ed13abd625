/*
 * Relaunches the program's own executable, turns launch error values into text, and finds and
 * activates another instance. System access goes through the platform layer, and no state is kept
 * between calls. An id from FindRunningProcess can go straight to ActivateProcessWindow, but 0
 * means "none found" from the first and success from the second.
 */
#include "Base/qxProcess.h"

#include <map>

#include "Base/qxTextHelpers.h"
#include "Platform/ActivationChannel.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/System.h"

namespace qx::utils {
bool StartProcess(const std::vector<String>& arguments) {
  const std::wstring self = platform::GetExecutablePath();
  if (self.empty()) return false;
  return platform::StartProgram(self, std::vector<std::wstring>(arguments.begin(), arguments.end())) != 0;
}

bool StartProcess() {
  const std::vector<std::wstring> own = platform::GetOwnArguments();
  return StartProcess(std::vector<String>(own.begin(), own.end()));
}

String GetShellExecuteErrorText(std::uint32_t instApp) {
  static const std::map<std::uint32_t, const wchar_t*> kTexts = {
      {2, L"The specified file was not found."},
      {3, L"The specified path was not found."},
      {5, L"The operating system denied access to the specified file."},
      {8, L"There was not enough memory to complete the operation."},
      {26, L"A sharing violation occurred."},
      {27, L"The file name association is incomplete or invalid."},
      {29, L"The DDE transaction failed"},
      {30, L"The DDE transaction could not be completed because other DDE transactions were being processed."},
      {31, L"There is no application associated with the given file name extension"},
      {32, L"The specified DLL was not found."},
  };
  if (instApp >= 32) return L"Success";
  // A value outside the table, such as 4, gives the empty text.
  const auto it = kTexts.find(instApp);
  return it == kTexts.end() ? String() : String(it->second);
}

String FormatErrorTextWithPrefix(const wchar_t* prefix, std::uint32_t instApp, std::uint32_t code) {
  // A nonzero system code takes precedence over instApp. With prefix "Open", instApp 2 and code 0
  // the result is "Open. Error(0x00000002): The specified file was not found."
  if (code != 0) return FormatErrorText(prefix, code);
  return String::Format(L"%s. Error(0x%08lx): %s", prefix ? prefix : L"", instApp, GetShellExecuteErrorText(instApp));
}

std::uint32_t FindRunningProcess(const wchar_t* path) {
  String wanted(path);
  if (wanted.empty()) return 0;
  // The comparison below is between full paths, so a relative path is completed first.
  if (wanted[0] != L'/') wanted = String::Format(L"%s/%s", platform::GetCurrentDirectory(), wanted);
  const std::wstring canonical = platform::CanonicalPath(wanted);
  // A path that cannot be resolved is still compared in its unresolved form.
  if (!canonical.empty()) wanted = canonical;
  const std::uint32_t self = platform::GetCurrentProcessId();
  for (const std::uint32_t id : platform::ListProcesses()) {
    // Skipping our own id lets a launcher search for its own file and find only another instance;
    // the first match in the list wins.
    if (id != self && platform::GetProcessExecutable(id) == wanted) return id;
  }
  return 0;
}

std::uint32_t ActivateProcessWindow(std::uint32_t processId) { return platform::RequestActivation(processId); }

}  // namespace qx::utils
