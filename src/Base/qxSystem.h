#pragma once
// The small questions the launcher asks the operating system. Nothing here throws.
#include <cstdint>
#include <string>

#include "Base/qxString.h"
#include "Platform/System.h"

namespace qx::utils {

// Version tests of the system's feature level (computed once).
bool IsWin2000OrLater();
bool IsVistaOrLater();
bool IsWin7OrLater();
// The same decisions for a given version record.
bool IsWin2000OrLater(const platform::OsVersion& v);
bool IsVistaOrLater(const platform::OsVersion& v);
bool IsWin7OrLater(const platform::OsVersion& v);

bool IsUserAdmin();
// Whether the current user may read and write (and, for a folder, enter) the path.
bool HasWriteAccess(const wchar_t* path);
String GetCurrentDir();
bool IsWorkingDirWritable();

// The processors this process may use (its affinity mask within its processor
// quota), at least 1: the count that every pool of worker threads is sized by.
std::uint32_t GetProcessorCount();

// The size of a file, 0 when it cannot be examined; exists (when given) tells which.
std::uint64_t SysGetFileSize(const wchar_t* path, bool* exists = nullptr);
// Whether the path exists; a trailing separator is ignored. For a file the size
// out-parameter gets its full size; for a folder it is left untouched.
bool SysPathExists(const wchar_t* path, bool* isFolder = nullptr, std::uint64_t* size = nullptr);
// The short form of a path as narrow (UTF-8) text; Linux has no short names, so
// this is the path itself, for a path that exists.
bool GetShortPath(const wchar_t* path, std::string& shortPath);

struct FileVersion {
  String version;  // "%d.%d.%d.%d", or "unknown"
  String comment;
};
FileVersion GetFileVersion(const wchar_t* path);

// The major version of the page engine in the launcher's terms (above 7 means that
// optical zoom exists); -1 when unknown.
std::int32_t GetInternetExplorerVersion();

// True when the process has no application object or no main window (any more):
// asks the probe the application installs; without one, true.
bool IsMainWindowGone();
using MainWindowProbe = bool (*)();
void SetMainWindowProbe(MainWindowProbe probe);

}  // namespace qx::utils
