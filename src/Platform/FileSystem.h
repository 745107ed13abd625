#pragma once
// Files and folders. Every function that fails sets the thread's last error (a
// Windows error number). Entries are examined without following a final symbolic
// link, and a folder opened for a walk must not be a link itself, so a walk never
// leaves its tree; a link found in a tree is handled as the link, never its target.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UniqueFd.h"

namespace qx::platform {

enum class EntryKind { Missing, File, Folder, Link, Other };

struct EntryInfo {
  EntryKind kind = EntryKind::Missing;
  // The owner may not write it: what the Windows read-only attribute means to the launcher.
  bool readOnly = false;
  std::uint64_t size = 0;
  // The last write, in nanoseconds since 1970 (UTC). Linux file systems do not all
  // keep a creation time, and none lets one be set, so ages are told by this.
  std::int64_t modified = 0;
};

// Reports the bytes of a copy: the file's size and the bytes copied so far. An answer
// of false stops the copy with ERROR_REQUEST_ABORTED.
using CopyProgress = std::function<bool(std::uint64_t total, std::uint64_t done)>;

// An open folder whose entries are reached relative to it (openat, unlinkat).
class Directory {
 public:
  struct Entry {
    std::wstring name;    // for reports and paths
    std::string rawName;  // the bytes on disk, which every operation below uses
    EntryInfo info;
  };

  Directory() = default;

  // Fails for a symbolic link, also one that points at a folder.
  static Directory Open(const std::wstring& path);
  bool IsOpen() const { return pvt_fd.IsValid(); }

  // Every entry but "." and "..", sorted by name so that walks are repeatable.
  bool List(std::vector<Entry>& entries) const;
  // The names of the entries that are not folders (links included), unsorted and
  // without looking at each: for a caller that only matches names.
  bool ListNonFolderNames(std::vector<std::wstring>& names) const;
  Directory OpenFolder(const Entry& entry) const;
  bool RemoveFile(const Entry& entry) const;
  bool RemoveFolder(const Entry& entry) const;
  bool MakeWritable(const Entry& entry) const;
  // As CopyFile and MoveFile below, for an entry of this folder.
  bool CopyTo(const Entry& entry, const std::wstring& destination, const std::wstring& tempPath,
              const CopyProgress* progress) const;
  bool MoveTo(const Entry& entry, const std::wstring& destination, const std::wstring& tempPath,
              const CopyProgress* progress) const;

 private:
  explicit Directory(int fd) : pvt_fd(fd) {}
  UniqueFd pvt_fd;
};

// What the path names, without following a final symbolic link. A missing entry sets
// ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when its folder is missing too.
EntryInfo LookupEntry(const std::wstring& path);

bool CreateFolder(const std::wstring& path);
// Removes an empty folder (not a link to one).
bool RemoveFolder(const std::wstring& path);
// Removes a file or a link (never a link's target).
bool RemoveFile(const std::wstring& path);
// Renames within one file system, replacing an existing destination.
bool RenameEntry(const std::wstring& from, const std::wstring& to);
// Renames within one file system only onto a free name: an existing destination is
// left alone and the rename fails with ERROR_ALREADY_EXISTS.
bool RenameNoReplace(const std::wstring& from, const std::wstring& to);
// A second name for a file in the same file system; fails when the name is taken or
// the file system has no such names.
bool CreateHardLink(const std::wstring& existing, const std::wstring& link);
// Clears the read-only state (gives the owner write permission); links are left alone.
bool MakeWritable(const std::wstring& path);
bool SetReadOnly(const std::wstring& path);

// Copies a file, or recreates a link, over the destination. The bytes go to tempPath
// first (created exclusively), which then replaces the destination, so a failed copy
// leaves the destination as it was. Permission bits and times come along. A read-only
// destination is refused with ERROR_ACCESS_DENIED, as on Windows.
bool CopyFile(const std::wstring& from, const std::wstring& to, const std::wstring& tempPath,
              const CopyProgress* progress);
// Starts writing the file's changed bytes out to its disk, without waiting for them:
// a later rename of it over another file, which the file system may make wait for
// them, finds them written or on their way. False (with the last error set) when the
// file cannot be opened or the file system refuses.
bool StartWritingOut(const std::wstring& path);
// Renames; across file systems copies as CopyFile and then removes the source.
bool MoveFile(const std::wstring& from, const std::wstring& to, const std::wstring& tempPath,
              const CopyProgress* progress);

// Replaces a file's whole content so that a crash or a full disk leaves either the old
// or the new file: the data goes to tempPath, is flushed, renamed over the file, and
// the folder is flushed. A read-only file is refused with ERROR_ACCESS_DENIED. The
// temporary is created exclusively: an entry of that name, a link too, fails the call
// with ERROR_ALREADY_EXISTS and is never written through; a link at the path is
// replaced, never written through.
bool ReplaceFile(const std::wstring& path, const std::wstring& tempPath, const void* data, std::size_t size);
// Test seam: runs between the flush of the temporary file and the rename.
void SetBeforeReplaceHookForTesting(std::function<void()> hook);

// The absolute path with every link and "." or ".." resolved; empty when it does not exist.
std::wstring CanonicalPath(const std::wstring& path);

// The mount point of the file system that holds the path (or its nearest existing folder).
std::wstring GetMountRoot(const std::wstring& path);

// The bytes an unprivileged user may still write on the file system that holds the
// path; false (with the last error set) when the file system cannot be asked.
bool GetAvailableBytes(const std::wstring& path, std::uint64_t& bytes);
// Test seam: while set, GetAvailableBytes answers this figure for every path;
// std::nullopt asks the file system again.
void SetAvailableBytesForTesting(std::optional<std::uint64_t> bytes);

}  // namespace qx::platform
