#pragma once
// The preferences file on disk: read and renamed under the cross-process file
// lock that the launchers of one game folder share.
#include <cstdint>

#include "Base/qxFileOps.h"
#include "Base/qxString.h"

namespace qx::utils {

class LauncherInfoFile {
 public:
  // The file's text (an empty file gives 1 and an empty text); 0 with the error text
  // otherwise. found tells a missing file (0) from one that exists (1). Never throws.
  static std::int32_t Read(const String& path, String& text, std::int32_t* found, String* error);
  // SysRenameFile under the file lock.
  static bool LockedRename(const wchar_t* source, const wchar_t* destination, const SYS_FILE_CALLBACK& callback);

 private:
  // The content of a file that is there; 0 with the error text when it cannot be read.
  static std::int32_t pvt_ReadExisting(const String& path, std::uint64_t size, String& text, String* error);
};

}  // namespace qx::utils
