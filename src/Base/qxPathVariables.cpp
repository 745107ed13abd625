/*
 * Keeps a process-wide table of named path texts, fills it from the executable's location and
 * expands names inside other texts. InitFromExecutable splits the executable's path and Init
 * derives the other entries from the two parts. The table has no lock of its own here.
 */
#include "Base/qxPathVariables.h"

#include "Base/qxLog.h"
#include "Platform/Paths.h"
#include "Platform/System.h"

namespace qx::utils {

PathVariables& PathVariables::Instance() {
  static PathVariables store;
  return store;
}

// The result points into the stored string and dangles once the same name is set again.
const wchar_t* PathVariables::Get(const wchar_t* name) const {
  if (!name) return nullptr;
  const auto it = pvt_values.find(name);
  return it == pvt_values.end() ? nullptr : it->second.c_str();
}

void PathVariables::Set(const wchar_t* name, const wchar_t* value) {
  if (!name) return;
  // Emplace keeps an existing entry, so the old one has to go first for the new value to win.
  pvt_values.erase(name);
  pvt_values.emplace(name, String(value));
}

// Any character of the delimiter set opens a name and any one closes it. With "%" and A stored as
// "C:/q", "%A%/x" becomes "C:/q/x". An unclosed or unknown name fails and leaves the output as it
// was. Inserted values are not scanned again.
bool PathVariables::Expand(const wchar_t* text, String& output, const wchar_t* delimiters) const {
  const String input(text);
  if (input.empty()) return false;
  const wchar_t* set = delimiters ? delimiters : L"";
  String result;
  std::size_t scan = 0;
  for (;;) {
    const std::size_t open = input.find_first_of(set, scan);
    // Without delimiters the text is copied whole.
    if (open == std::wstring::npos || *set == L'\0') {
      result.append(input, scan, std::wstring::npos);
      output = result;
      return true;
    }
    result.append(input, scan, open - scan);
    const std::size_t close = input.find_first_of(set, open + 1);
    if (close == std::wstring::npos) return false;
    const String name = input.substr(open + 1, close - open - 1);
    const wchar_t* value = Get(name.c_str());
    if (!value) return false;
    result.append(value);
    scan = close + 1;
  }
}

// Always inserts a separator, so the folder must come without a trailing one.
String JoinPath(const String& folder, const String& name) {
  return String::Format(L"%s%s%s", folder, platform::kPathSeparatorText, name);
}

// Order matters: later entries are built from values read back from the table, such as the name
// without extension.
void PathVariables::Init(const String& folder, const String& fileName) {
  SetLauncherFile(fileName);
  // Only the last extension goes: "a.b.exe" gives "a.b", and a name without a dot stays whole.
  const std::size_t dot = fileName.rfind(L'.');
  SetLauncherFileNoExt(dot == std::wstring::npos ? fileName : String(fileName.substr(0, dot)));
  String workingDir = folder;
  workingDir.TrimRight(L" \t\n\r\\/").TrimLeft(L"\\?");
  SetWorkingDir(workingDir);
  SetWorkingDirUnc(String::Format(L"%s%s", platform::kLongPathPrefix, workingDir));
  const String unc = GetWorkingDirUnc();
  const String noExt = GetLauncherFileNoExt();
  SetLauncherInfoFile(String::Format(L"%s.cfg", noExt));
  SetLauncherInfoFilePath(JoinPath(unc, GetLauncherInfoFile()));
  SetLogPath(JoinPath(unc, L"logs"));
  SetLauncherLogFile(String::Format(L"%s.log", noExt));
  SetLauncherLogFilePath(GetLauncherLogFile());
  const String client = platform::NativeFileName(L"altivane.exe");
  SetClientFilePath(JoinPath(unc, client));
  SetClientFile(client);
  const String zip = platform::NativeFileName(L"7z.dll");
  SetZipDllFilePath(JoinPath(unc, zip));
  SetZipDllFile(zip);
  SetPatchPath(JoinPath(unc, L"Updates"));
  SetPatchWorkPath(JoinPath(unc, L"UpdatesData"));
  const String tray = platform::NativeFileName(L"QuorvexGameUpdater.exe");
  SetLauncherTrayFilePath(JoinPath(unc, tray));
  SetLauncherTrayFile(tray);
}

void PathVariables::InitFromExecutable() {
  const String path = platform::GetExecutablePath();
  const std::size_t slash = path.rfind(platform::kPathSeparator);
  // The folder keeps its separator, which Init trims; a path without one gives an empty folder and
  // is taken whole as the file name.
  const String folder = slash == std::wstring::npos ? String() : String(path.substr(0, slash + 1));
  const String name = slash == std::wstring::npos ? path : String(path.substr(slash + 1));
  // A failed query is only logged; the table is filled all the same.
  if (!platform::QueryPath(path).exists) {
    Log(LOG_WARNING, String::Format(L"Failed to find self executable file. Query: %s", path));
  }
  Init(folder, name);
}

}  // namespace qx::utils

