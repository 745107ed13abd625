/*
 * Answers questions about the system mostly by passing them to the platform layer and adding the
 * handling of null, empty or failing input. Version tests come in pairs: one judges a given
 * record, the other applies it to the running system and keeps the answer. The state shared across
 * calls is those kept answers and an atomic probe pointer, which must be installed before the main
 * window can count as present.
 */
#include "Base/qxSystem.h"

#include <atomic>

#include "Platform/Paths.h"
#include "Platform/Processors.h"
#include "Platform/Text.h"

namespace qx::utils {
namespace {

std::atomic<MainWindowProbe> gMainWindowProbe{nullptr};

}  // namespace

bool IsMainWindowGone() {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces the probe in between.
  const MainWindowProbe probe = gMainWindowProbe.load();
  return probe == nullptr || probe();
}

void SetMainWindowProbe(MainWindowProbe probe) { gMainWindowProbe.store(probe); }

bool IsWin2000OrLater(const platform::OsVersion& v) { return v.nt && v.major > 4; }
bool IsVistaOrLater(const platform::OsVersion& v) { return v.nt && v.major > 5; }
// Version 6.0 gives false, 6.1 and 10.0 give true; unlike the two tests above, this one ignores
// the nt field.
bool IsWin7OrLater(const platform::OsVersion& v) { return v.major > 6 || (v.major == 6 && v.minor > 0); }

bool IsWin2000OrLater() {
  static const bool answer = IsWin2000OrLater(platform::GetOsVersion());
  return answer;
}

bool IsVistaOrLater() {
  static const bool answer = IsVistaOrLater(platform::GetOsVersion());
  return answer;
}

bool IsWin7OrLater() {
  static const bool answer = IsWin7OrLater(platform::GetOsVersion());
  return answer;
}

bool IsUserAdmin() { return platform::IsAdministrator(); }

bool HasWriteAccess(const wchar_t* path) { return path && *path && platform::HasWriteAccess(path); }

String GetCurrentDir() { return platform::GetCurrentDirectory(); }

bool IsWorkingDirWritable() { return HasWriteAccess(GetCurrentDir()); }

std::uint32_t GetProcessorCount() { return platform::UsableProcessorCount(); }

std::uint64_t SysGetFileSize(const wchar_t* path, bool* exists) {
  const platform::PathInfo info = path ? platform::QueryPath(path) : platform::PathInfo{};
  if (exists) *exists = info.exists;
  return info.exists ? info.size : 0;
}

bool SysPathExists(const wchar_t* path, bool* isFolder, std::uint64_t* size) {
  String p(path);
  if (p.empty()) return false;
  if (p.back() == L'\\' || p.back() == L'/') p.pop_back();
  // Stripping one separator from "/" leaves nothing, so the root is put back before the query.
  if (p.empty()) p = platform::kPathSeparatorText;  // the root folder
  const platform::PathInfo info = platform::QueryPath(p);
  if (!info.exists) return false;
  if (isFolder) *isFolder = info.isDirectory;
  if (!info.isDirectory && size) *size = info.size;
  return true;
}

bool GetShortPath(const wchar_t* path, std::string& shortPath) {
  if (!path || !platform::QueryPath(path).exists) return false;
  shortPath = platform::ToSystemBytes(path);
  return true;
}

FileVersion GetFileVersion(const wchar_t* path) {
  // The "unknown" text stays for a null path or when no version can be read.
  FileVersion result{L"unknown", String()};
  if (!path) return result;
  if (const auto version = platform::GetModuleVersion(path)) {
    result.version = version->version;
    result.comment = version->comment;
  }
  return result;
}

std::int32_t GetInternetExplorerVersion() {
  // The page engine is WebKitGTK, linked into the program; every version we build
  // against renders the pages and zooms them, which is what callers ask.
  static const std::int32_t version = 11;
  return version;
}

}  // namespace qx::utils
