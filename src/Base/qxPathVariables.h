#pragma once
// The named path store: paths and file names derived from the launcher's own
// location, filled once at start-up and read by everyone afterwards.
#include <unordered_map>
#include <utility>

#include "Base/qxString.h"

namespace qx::utils {

class PathVariables {
 public:
  static PathVariables& Instance();

  // The stored value, or null when the name has none. Valid until the name is set again.
  const wchar_t* Get(const wchar_t* name) const;
  // A null value stores the empty text.
  void Set(const wchar_t* name, const wchar_t* value);

  // Replaces every name between two delimiter characters by its value. False
  // (output untouched) for an empty text, an unclosed delimiter or an unknown name.
  bool Expand(const wchar_t* text, String& output, const wchar_t* delimiters) const;

  // Sets every name from the program's folder and file name, in a fixed order.
  void Init(const String& folder, const String& fileName);
  // Init from the running program's real location.
  void InitFromExecutable();

  const wchar_t* GetWorkingDir() const { return Get(L"WORKING_DIR"); }
  const wchar_t* GetWorkingDirUnc() const { return Get(L"WORKING_DIR_UNC"); }
  const wchar_t* GetClientFilePath() const { return Get(L"CLIENT_FILE_PATH"); }
  const wchar_t* GetClientFile() const { return Get(L"CLIENT_FILE"); }
  const wchar_t* GetLauncherFile() const { return Get(L"LAUNCHER_FILE"); }
  const wchar_t* GetLauncherFileNoExt() const { return Get(L"LAUNCHER_FILE_NO_EXT"); }
  const wchar_t* GetLauncherInfoFile() const { return Get(L"LAUNCHER_INFO_FILE"); }
  const wchar_t* GetLauncherInfoFilePath() const { return Get(L"LAUNCHER_INFO_FILE_PATH"); }
  const wchar_t* GetLogPath() const { return Get(L"LOG_PATH"); }
  const wchar_t* GetLauncherLogFile() const { return Get(L"LAUNCHER_LOG_FILE"); }
  const wchar_t* GetLauncherLogFilePath() const { return Get(L"LAUNCHER_LOG_FILE_PATH"); }
  const wchar_t* GetLauncherTrayFile() const { return Get(L"LAUNCHER_TRAY_FILE"); }
  const wchar_t* GetLauncherTrayFilePath() const { return Get(L"LAUNCHER_TRAY_FILE_PATH"); }
  const wchar_t* GetZipDllFilePath() const { return Get(L"ZIP_DLL_FILE_PATH"); }
  const wchar_t* GetZipDllFile() const { return Get(L"ZIP_DLL_FILE"); }
  const wchar_t* GetPatchPath() const { return Get(L"PATCH_PATH"); }
  const wchar_t* GetPatchWorkPath() const { return Get(L"PATCH_WORK_PATH"); }

  void SetWorkingDir(const wchar_t* v) { Set(L"WORKING_DIR", v); }
  void SetWorkingDirUnc(const wchar_t* v) { Set(L"WORKING_DIR_UNC", v); }
  void SetClientFilePath(const wchar_t* v) { Set(L"CLIENT_FILE_PATH", v); }
  void SetClientFile(const wchar_t* v) { Set(L"CLIENT_FILE", v); }
  void SetLauncherFile(const wchar_t* v) { Set(L"LAUNCHER_FILE", v); }
  void SetLauncherFileNoExt(const wchar_t* v) { Set(L"LAUNCHER_FILE_NO_EXT", v); }
  void SetLauncherInfoFile(const wchar_t* v) { Set(L"LAUNCHER_INFO_FILE", v); }
  void SetLauncherInfoFilePath(const wchar_t* v) { Set(L"LAUNCHER_INFO_FILE_PATH", v); }
  void SetLogPath(const wchar_t* v) { Set(L"LOG_PATH", v); }
  void SetLauncherLogFile(const wchar_t* v) { Set(L"LAUNCHER_LOG_FILE", v); }
  void SetLauncherLogFilePath(const wchar_t* v) { Set(L"LAUNCHER_LOG_FILE_PATH", v); }
  void SetLauncherTrayFile(const wchar_t* v) { Set(L"LAUNCHER_TRAY_FILE", v); }
  void SetLauncherTrayFilePath(const wchar_t* v) { Set(L"LAUNCHER_TRAY_FILE_PATH", v); }
  void SetZipDllFilePath(const wchar_t* v) { Set(L"ZIP_DLL_FILE_PATH", v); }
  void SetZipDllFile(const wchar_t* v) { Set(L"ZIP_DLL_FILE", v); }
  void SetPatchPath(const wchar_t* v) { Set(L"PATCH_PATH", v); }
  void SetPatchWorkPath(const wchar_t* v) { Set(L"PATCH_WORK_PATH", v); }

  // Removes every value (for tests that build the store afresh).
  void Clear() { pvt_values.clear(); }
  // Every name with its value, and the way back to them (for tests that change the store).
  using Values = std::unordered_map<std::wstring, String>;
  Values Snapshot() const { return pvt_values; }
  void Restore(Values values) { pvt_values = std::move(values); }

 private:
  PathVariables() = default;
  Values pvt_values;
};

// "%s/%s" of a folder and a name: the one way the store joins paths.
String JoinPath(const String& folder, const String& name);

}  // namespace qx::utils
