#pragma once
// A folder opened once, below which entries are reached by walking a relative path
// one component at a time from the folder's descriptor without following any
// symbolic link. A link anywhere on the way, planted before or after the caller's
// checks, fails the call (ERROR_CANT_RESOLVE_FILENAME) instead of redirecting it.
// Relative paths use "/" and must not hold "." or ".." components.
#include <string>

#include "Platform/FileSystem.h"
#include "Platform/UniqueFd.h"

namespace qx::platform {

class ConfinedFolder {
 public:
  ConfinedFolder() = default;

  // Fails for a path whose last component is a link.
  static ConfinedFolder Open(const std::wstring& path);
  bool IsOpen() const { return pvt_fd.IsValid(); }

  // Creates every missing folder of the relative path; an empty path is the folder itself.
  bool CreateFolders(const std::wstring& relative) const;
  // What the relative path names, no link followed; Missing also when a folder on the
  // way is missing or is a link.
  EntryInfo Lookup(const std::wstring& relative) const;
  // Moves a file of ours (sourcePath, an absolute path) to the relative path, replacing
  // a file or link there (never a link's target). Its folders must exist. Across file
  // systems the bytes are copied to a new file beside the destination first, so the
  // destination only ever appears whole.
  bool MoveFileIn(const std::wstring& sourcePath, const std::wstring& relative) const;

 private:
  explicit ConfinedFolder(int fd) : pvt_fd(fd) {}
  // The descriptor of the folder that holds the relative path's last component, which
  // goes to name; -1 on failure. The caller closes a descriptor other than pvt_fd.
  int OpenParent(const std::string& relative, std::string& name, bool create) const;

  UniqueFd pvt_fd;
};

}  // namespace qx::platform
