/*
 * Reads, renames and sets aside the preferences file, holding an InfoFileLock around each access.
 * Reading first checks what is at the path, then fetches the content, and turns every failure into
 * 0 with an optional error text. The rename helper repeats a locked rename, while the function
 * that keeps a bad file copies it and reports failure through the log and its result.
 */
#include "Config/qxLauncherInfoFile.h"

#include "Base/qxAlert.h"
#include "Base/qxHResult.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxInfoFileLock.h"
#include "Config/qxLauncherInfo.h"
#include "Config/qxValueBounds.h"
#include "Platform/Errors.h"
#include "Platform/File.h"

namespace qx::utils {
namespace {

// Callers may pass null when they do not want the reason, as LauncherInfo::Load does.
void SetError(String* error, const String& text) {
  if (error) *error = text;
}

String ErrorTextOf(std::uint32_t code) {
  return FormatErrorText(L"", static_cast<std::uint32_t>(HResultFromWin32(code)));
}

}  // namespace

std::int32_t LauncherInfoFile::Read(const String& path, String& text, std::int32_t* found, String* error) {
  text.clear();
  if (found) *found = 0;
  if (error) error->clear();
  try {
    // Taken inside the try block, so an exception from locking also ends as 0. It covers both the
    // path check and the read, which keeps the size and the content together for launchers that
    // use the lock.
    const InfoFileLock lock;
    bool isFolder = false;
    std::uint64_t size = 0;
    if (!SysPathExists(path, &isFolder, &size)) {
      SetError(error, L"Path not found");
      return 0;
    }
    // Something is there: a start-up must not go on with the defaults and then
    // fail to save over it.
    if (found) *found = 1;
    if (isFolder) {
      SetError(error, L"Expected path exists but not a file");
      return 0;
    }
    return pvt_ReadExisting(path, size, text, error);
  } catch (...) {
    SetError(error, L"Unexpected exception during file reading");
    return 0;
  }
}

std::int32_t LauncherInfoFile::pvt_ReadExisting(const String& path, std::uint64_t size, String& text,
                                                String* error) {
  // The size is checked before anything is read, so an oversized file costs no memory. A file of
  // exactly the limit is still read.
  if (size > kLargestPreferencesFile) {
    SetError(error, String::Format(L"File too large: %d bytes, at most %d are read", size, kLargestPreferencesFile));
    return 0;
  }
  if (size != 0) {
    try {
      ReadTextFile(path, &text);
      return 1;
    } catch (const SysException& e) {
      SetError(error, ErrorTextOf(e.GetCode()));
    } catch (...) {
      SetError(error, L"Unexpected exception during file reading");
    }
    // A read that failed halfway may have left part of the text, and the caller must not see it.
    text.clear();
    return 0;
  }
  // An empty file still has to be readable.
  const platform::File file =
      platform::File::Open(path, platform::File::Access::Read, platform::File::Disposition::OpenExisting);
  if (!file) {
    SetError(error, ErrorTextOf(platform::GetLastError()));
    return 0;
  }
  return 1;
}

bool LauncherInfoFile::LockedRename(const wchar_t* source, const wchar_t* destination,
                                    const SYS_FILE_CALLBACK& callback) {
  const InfoFileLock lock;
  return SysRenameFile(source, destination, callback);
}

// The lock is taken inside LockedRename, so it is held for one attempt at a time and not between
// retries.
void RenameInfoFileSafe(const String& path) {
  try {
    RetryFileOperation(path, path, &LauncherInfo::LockedRename, L"rename safe: rename:");
  } catch (const SysException&) {
    // The start-up goes on with the file as it is.
  }
}

// The original stays in place, as this is a copy and not a rename.
bool KeepUnreadableInfoFile(const String& path) {
  const String kept = path + L".bad";
  try {
    const InfoFileLock lock;
    SysCopyFile(path, kept, nullptr);
    Log(LOG_WARNING, String::Format(L"Unreadable configuration file '%s' kept as '%s'", path, kept));
    return true;
  } catch (const Exception& e) {
    Log(LOG_ERROR, String::Format(L"Cannot keep unreadable configuration file '%s' as '%s': %s", path, kept,
                                  e.GetDetail()));
    return false;
  }
}

}  // namespace qx::utils
