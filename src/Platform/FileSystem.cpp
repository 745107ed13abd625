/*
 * Carries out file and folder operations with Linux calls and reports their failures as Windows
 * error numbers. Path functions and Directory methods share CopyEntry, MoveEntry and ChangeMode,
 * which take a folder descriptor and a name; AT_FDCWD in place of the descriptor makes the name an
 * ordinary path. Copied or replaced content is built under a temporary path and renamed over the
 * destination as the last step, so a half-written file does not appear there. Apart from the
 * descriptor in a Directory, the only state kept between calls is the two test settings, each
 * behind its own mutex.
 */
#include "Platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <mutex>
#include <string_view>

#include "Platform/Errors.h"
#include "Platform/Text.h"

namespace qx::platform {
namespace {

// One MiB is the most a round of CopyBytes moves, so it also sets how often the progress callback
// is asked.
constexpr std::size_t kCopyChunk = 1u << 20;

std::string Narrow(const std::wstring& path) { return ToSystemBytes(path); }

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". Repeated calls
// end at "/" or ".", which the loop in GetMountRoot relies on.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Sets the last error for a failed call on a path. Windows tells a missing folder on
// the way (ERROR_PATH_NOT_FOUND) from a missing last entry (ERROR_FILE_NOT_FOUND).
bool FailPath(int err, const std::string& path) {
  // The error comes in as an argument because the stat below may change errno.
  if (err == ENOENT) {
    struct stat st {};
    const std::string parent = ParentOf(path);
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
  }
  SetLastErrorFromErrno(err);
  return false;
}

bool Fail(int err) {
  SetLastErrorFromErrno(err);
  return false;
}

bool FailWith(std::uint32_t code) {
  SetLastError(code);
  return false;
}

EntryInfo InfoFromStat(const struct stat& st) {
  EntryInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = EntryKind::File;
    info.size = static_cast<std::uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = EntryKind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = EntryKind::Link;
  } else {
    info.kind = EntryKind::Other;
  }
  // Only the owner's write bit counts: mode 0460 is read-only and 0600 is not. A link's own mode
  // bits mean nothing on Linux, so a link is never reported as read-only.
  info.readOnly = info.kind != EntryKind::Link && (st.st_mode & S_IWUSR) == 0;
  info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return info;
}

// No mode is passed to openat, so the flags must not ask for creation. A name that is itself a
// link fails to open.
int Reopen(int dirFd, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(dirFd, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A destination that Windows would refuse to overwrite: a read-only file or a folder.
bool CheckReplaceable(const std::string& destination) {
  // rename goes by the folder's permissions, not those of the file it replaces, so Linux alone
  // would overwrite a read-only file. This check has to come before the rename.
  struct stat st {};
  // A failed lookup counts as replaceable: usually nothing is there, and real trouble with the
  // path shows up in the calls that follow.
  if (::lstat(destination.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return FailWith(ERROR_ACCESS_DENIED);
  return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) return FailWith(ERROR_WRITE_FAULT);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the bytes of one open file into another, chunk by chunk, asking the progress
// callback after each chunk.
bool CopyBytes(int in, int out, std::uint64_t total, const CopyProgress* progress) {
  std::uint64_t done = 0;
  bool kernelCopy = true;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n = -1;
    if (kernelCopy) {
      // With null offsets the call moves both descriptors' own positions, so the read and write
      // fallback can take over at the same place without losing or repeating bytes.
      n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernelCopy = false;
        continue;
      }
    } else {
      if (buffer.empty()) buffer.resize(kCopyChunk);
      n = ::read(in, buffer.data(), buffer.size());
      if (n > 0 && !WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return false;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) return true;
    done += static_cast<std::uint64_t>(n);
    // A file that grows during the copy never reports more done than total: a total of 10 with 12
    // copied is shown as 12 of 12. The callback is asked after the last chunk too, so false still
    // stops the copy there; an empty file never asks it.
    if (progress && *progress && !(*progress)(std::max(total, done), done)) return FailWith(ERROR_REQUEST_ABORTED);
  }
}

// Copies the entry name of folder dirFd (AT_FDCWD for a path) to destination by way of tempPath.
bool CopyEntry(int dirFd, const std::string& name, const std::string& destination, const std::string& tempPath,
               const CopyProgress* progress) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // FailPath looks up the parent from the current folder, which fits a path but not a name
    // inside an open folder.
    return dirFd == AT_FDCWD ? FailPath(errno, name) : Fail(errno);
  }
  if (S_ISLNK(st.st_mode)) {
    // The size of a link is its target's length, but some file systems report 0, hence PATH_MAX.
    // readlinkat writes no terminator: a 5-byte target gets 6 bytes, 5 of them offered to the
    // call.
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size() - 1);
    if (n < 0) return Fail(errno);
    target[static_cast<std::size_t>(n)] = '\0';
    if (!CheckReplaceable(destination)) return false;
    if (::symlink(target.data(), tempPath.c_str()) != 0) return FailPath(errno, tempPath);
    if (::rename(tempPath.c_str(), destination.c_str()) != 0) {
      // unlink may overwrite errno, so the rename's error is kept first.
      const int err = errno;
      ::unlink(tempPath.c_str());
      return FailPath(err, destination);
    }
    return true;
  }
  if (!S_ISREG(st.st_mode)) return FailWith(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
  if (!CheckReplaceable(destination)) return false;

  const int in = Reopen(dirFd, name, O_RDONLY);
  if (in < 0) return Fail(errno);
  // O_EXCL makes the temporary this call's own, which is why the clean-up may delete it. Others
  // cannot read it while it fills; the source's bits come after the data.
  const int out = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return FailPath(err, tempPath);
  }
  bool ok = CopyBytes(in, out, static_cast<std::uint64_t>(st.st_size), progress);
  // This follows the writing because a write can clear set-ID bits. fchmod also ignores the umask,
  // so the bits arrive exactly.
  if (ok && ::fchmod(out, st.st_mode & 07777) != 0) ok = Fail(errno);
  if (ok) {
    // Set after the last write, which would otherwise move the modification time again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);  // times are a courtesy; their loss fails nothing
  }
  ::close(in);
  // close can report a write error that was held back, so its result is checked before the rename.
  // It runs even when an earlier step failed.
  if (::close(out) != 0 && ok) ok = Fail(errno);
  if (ok && ::rename(tempPath.c_str(), destination.c_str()) != 0) ok = FailPath(errno, destination);
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

bool MoveEntry(int dirFd, const std::string& name, const std::string& destination, const std::string& tempPath,
               const CopyProgress* progress) {
  // Within one file system a rename does the whole job and tempPath stays unused. Only EXDEV leads
  // to the copy, and tempPath must then be on the destination's file system, since CopyEntry ends
  // with a rename.
  if (::renameat(dirFd, name.c_str(), AT_FDCWD, destination.c_str()) == 0) return true;
  if (errno != EXDEV) return dirFd == AT_FDCWD ? FailPath(errno, name) : FailPath(errno, destination);
  if (!CopyEntry(dirFd, name, destination, tempPath, progress)) return false;
  // The source goes only once the copy is in place; if this fails, both exist.
  if (::unlinkat(dirFd, name.c_str(), 0) != 0) return Fail(errno);
  return true;
}

bool ChangeMode(int dirFd, const std::string& name, bool writable) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return dirFd == AT_FDCWD ? FailPath(errno, name) : Fail(errno);
  }
  if (S_ISLNK(st.st_mode)) return true;  // a link has no mode of its own
  // The two directions are not mirror images: 0666 made read-only is 0444, and made writable again
  // it is 0644, because only the owner's bit returns.
  const mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  // Changing a mode needs ownership, so a caller who does not own the entry still succeeds when
  // nothing has to change.
  if ((mode & 07777) == (st.st_mode & 07777)) return true;
  // AT_SYMLINK_NOFOLLOW: an entry swapped for a link meanwhile is refused, not followed.
  if (::fchmodat(dirFd, name.c_str(), mode & 07777, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == EOPNOTSUPP) return true;  // it has become a link
    return Fail(errno);
  }
  return true;
}

std::mutex gHookLock;
std::function<void()> gBeforeReplaceHook;

// The hook is copied under the lock and called outside it, so a hook that sets or clears the hook
// does not deadlock.
void RunBeforeReplaceHook() {
  std::function<void()> hook;
  {
    std::lock_guard guard(gHookLock);
    hook = gBeforeReplaceHook;
  }
  if (hook) hook();
}

// Walks the names in the folder open as fd, "." and ".." left out, from its start
// whatever earlier walks did. Answers 0, or the errno that stopped the walk: the
// listing's own or the one the visitor answered.
int WalkNames(int fd, const std::function<int(const dirent&)>& visit) {
  // fdopendir owns the descriptor it gets, so it gets a copy.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    const int err = errno;
    ::close(copy);
    return err;
  }
  ::rewinddir(dir);  // the copy shares its position with earlier listings
  int err = 0;
  for (;;) {
    // readdir answers null both at the end and on an error. Only errno tells them apart, and the
    // visitor may have left a value in it.
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      err = errno;
      break;
    }
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    err = visit(*d);
    if (err != 0) break;
  }
  ::closedir(dir);
  return err;
}

}  // namespace

Directory Directory::Open(const std::wstring& path) {
  const std::string p = Narrow(path);
  const int fd = Reopen(AT_FDCWD, p, O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    FailPath(errno, p);
    return Directory();
  }
  return Directory(fd);
}

bool Directory::ListNonFolderNames(std::vector<std::wstring>& names) const {
  names.clear();
  if (!pvt_fd.IsValid()) return FailWith(ERROR_INVALID_HANDLE);
  const int err = WalkNames(pvt_fd.Get(), [&](const dirent& d) {
    if (d.d_type == DT_DIR) return 0;
    if (d.d_type == DT_UNKNOWN) {
      // A file system that does not say: ask.
      struct stat st {};
      // An entry that cannot be examined is left out here, whereas List fails for any reason but
      // the entry being gone.
      if (::fstatat(pvt_fd.Get(), d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return 0;
    }
    names.push_back(FromSystemBytes(std::string(d.d_name)));
    return 0;
  });
  if (err != 0) {
    // A walk that broke off gives no names rather than part of them.
    names.clear();
    return Fail(err);
  }
  return true;
}

bool Directory::List(std::vector<Entry>& entries) const {
  entries.clear();
  if (!pvt_fd.IsValid()) return FailWith(ERROR_INVALID_HANDLE);
  const int err = WalkNames(pvt_fd.Get(), [&](const dirent& d) {
    const std::string raw = d.d_name;
    struct stat st {};
    if (::fstatat(pvt_fd.Get(), raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? 0 : errno;  // gone meanwhile, or a failure
    }
    entries.push_back(Entry{FromSystemBytes(raw), raw, InfoFromStat(st)});
    return 0;
  });
  if (err != 0) {
    entries.clear();
    return Fail(err);
  }
  // The order is by bytes, not by language: "B" comes before "a".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.rawName < b.rawName; });
  return true;
}

Directory Directory::OpenFolder(const Entry& entry) const {
  // Opened relative to this folder's descriptor, so renaming a folder higher up does not lead the
  // walk elsewhere.
  const int fd = Reopen(pvt_fd.Get(), entry.rawName, O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    Fail(errno);
    return Directory();
  }
  return Directory(fd);
}

bool Directory::RemoveFile(const Entry& entry) const {
  if (::unlinkat(pvt_fd.Get(), entry.rawName.c_str(), 0) != 0) return Fail(errno);
  return true;
}

bool Directory::RemoveFolder(const Entry& entry) const {
  // The folder must be empty, so a walk has to remove its contents first.
  if (::unlinkat(pvt_fd.Get(), entry.rawName.c_str(), AT_REMOVEDIR) != 0) return Fail(errno);
  return true;
}

bool Directory::MakeWritable(const Entry& entry) const { return ChangeMode(pvt_fd.Get(), entry.rawName, true); }

bool Directory::CopyTo(const Entry& entry, const std::wstring& destination, const std::wstring& tempPath,
                       const CopyProgress* progress) const {
  return CopyEntry(pvt_fd.Get(), entry.rawName, Narrow(destination), Narrow(tempPath), progress);
}

bool Directory::MoveTo(const Entry& entry, const std::wstring& destination, const std::wstring& tempPath,
                       const CopyProgress* progress) const {
  return MoveEntry(pvt_fd.Get(), entry.rawName, Narrow(destination), Narrow(tempPath), progress);
}

EntryInfo LookupEntry(const std::wstring& path) {
  const std::string p = Narrow(path);
  struct stat st {};
  // Every failure answers Missing, so only the last error tells an absent entry from a lookup that
  // was refused.
  if (::lstat(p.c_str(), &st) != 0) {
    FailPath(errno, p);
    return EntryInfo{};
  }
  return InfoFromStat(st);
}

bool CreateFolder(const std::wstring& path) {
  const std::string p = Narrow(path);
  // Makes one level only; the parent must exist, and an entry already there fails the call.
  if (::mkdir(p.c_str(), 0777) != 0) return FailPath(errno, p);
  return true;
}

bool RemoveFolder(const std::wstring& path) {
  const std::string p = Narrow(path);
  if (::rmdir(p.c_str()) != 0) return FailPath(errno, p);
  return true;
}

bool RemoveFile(const std::wstring& path) {
  const std::string p = Narrow(path);
  if (::unlink(p.c_str()) != 0) return FailPath(errno, p);
  return true;
}

bool CreateHardLink(const std::wstring& existing, const std::wstring& link) {
  const std::string e = Narrow(existing);
  const std::string l = Narrow(link);
  // On Linux a final link in the existing path is not followed: the link itself gets the second
  // name.
  if (::link(e.c_str(), l.c_str()) != 0) return FailPath(errno, l);
  return true;
}

bool StartWritingOut(const std::wstring& path) {
  const std::string p = Narrow(path);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return FailPath(errno, p);
  // Offset 0 with length 0 means the whole file. This makes nothing durable: it does not wait, and
  // it writes no metadata.
  const bool started = ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
  const int error = errno;
  ::close(fd);
  return started || Fail(error);
}

bool RenameEntry(const std::wstring& from, const std::wstring& to) {
  const std::string f = Narrow(from);
  const std::string t = Narrow(to);
  if (::rename(f.c_str(), t.c_str()) != 0) {
    const int err = errno;
    struct stat st {};
    // ENOENT can come from either path, so the source is looked up: when it is missing the error
    // is told for it, otherwise for the destination.
    return FailPath(err, ::lstat(f.c_str(), &st) != 0 ? f : t);
  }
  return true;
}

bool RenameNoReplace(const std::wstring& from, const std::wstring& to) {
  const std::string f = Narrow(from);
  const std::string t = Narrow(to);
  if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return FailPath(errno, errno == EEXIST ? t : f);
  // A file system without the flag: a second name, taken only when free, then the old one goes.
  if (::link(f.c_str(), t.c_str()) != 0) return FailPath(errno, errno == EEXIST ? t : f);
  // If the old name cannot be removed, the new one is taken back, so the file does not stay under
  // both. Folders cannot take this route, as they allow no hard links.
  if (::unlink(f.c_str()) != 0) {
    const int err = errno;
    ::unlink(t.c_str());
    return FailPath(err, f);
  }
  return true;
}

bool MakeWritable(const std::wstring& path) { return ChangeMode(AT_FDCWD, Narrow(path), true); }

bool SetReadOnly(const std::wstring& path) { return ChangeMode(AT_FDCWD, Narrow(path), false); }

bool CopyFile(const std::wstring& from, const std::wstring& to, const std::wstring& tempPath,
              const CopyProgress* progress) {
  return CopyEntry(AT_FDCWD, Narrow(from), Narrow(to), Narrow(tempPath), progress);
}

bool MoveFile(const std::wstring& from, const std::wstring& to, const std::wstring& tempPath,
              const CopyProgress* progress) {
  return MoveEntry(AT_FDCWD, Narrow(from), Narrow(to), Narrow(tempPath), progress);
}

bool ReplaceFile(const std::wstring& path, const std::wstring& tempPath, const void* data, std::size_t size) {
  const std::string p = Narrow(path);
  const std::string temp = Narrow(tempPath);
  if (!CheckReplaceable(p)) return false;
  // The new file keeps the old one's permissions; a link in its place is replaced,
  // and its target lends nothing.
  struct stat old {};
  const bool replacing = ::lstat(p.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return FailPath(errno, temp);
  bool ok = WriteAll(fd, static_cast<const char*>(data), size);
  if (ok && replacing && ::fchmod(fd, old.st_mode & 07777) != 0) ok = Fail(errno);
  // The data must reach the disk before the rename, or a crash could leave the file's name on
  // incomplete content.
  if (ok && ::fsync(fd) != 0) ok = Fail(errno);
  if (::close(fd) != 0 && ok) ok = Fail(errno);
  if (ok) RunBeforeReplaceHook();
  if (ok && ::rename(temp.c_str(), p.c_str()) != 0) ok = FailPath(errno, p);
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is durable only once the folder is flushed.
  const int folder = ::open(ParentOf(p).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place by now, so the outcome of this step does not change the
  // result.
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

void SetBeforeReplaceHookForTesting(std::function<void()> hook) {
  std::lock_guard guard(gHookLock);
  gBeforeReplaceHook = std::move(hook);
}

std::wstring CanonicalPath(const std::wstring& path) {
  char resolved[PATH_MAX];
  if (::realpath(Narrow(path).c_str(), resolved) == nullptr) {
    Fail(errno);
    return std::wstring();
  }
  return FromSystemBytes(resolved);
}

std::wstring GetMountRoot(const std::wstring& path) {
  std::string p = Narrow(path);
  struct stat st {};
  // Climbs to the nearest path that exists: with only "/mnt" present, "/mnt/a/b" becomes "/mnt/a"
  // and then "/mnt".
  while (::stat(p.c_str(), &st) != 0) {
    if (p == "/" || p == ".") break;
    p = ParentOf(p);
  }
  char resolved[PATH_MAX];
  // Links are resolved before the climb, because the textual parent of a link may be on another
  // file system than its target.
  if (::realpath(p.c_str(), resolved) == nullptr) {
    Fail(errno);
    return std::wstring();
  }
  std::string root = resolved;
  if (::stat(root.c_str(), &st) != 0) return FromSystemBytes(root);
  const dev_t device = st.st_dev;
  while (root != "/") {
    const std::string parent = ParentOf(root);
    struct stat up {};
    // A change of device marks the boundary: if "/mnt/disk" and "/mnt" differ, the climb from
    // "/mnt/disk/x" stops at "/mnt/disk".
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != device) break;
    root = parent;
  }
  return FromSystemBytes(root);
}

namespace {
std::mutex gAvailableLock;
// Optional rather than a plain number, so that a test can also set 0, a full disk.
std::optional<std::uint64_t> gAvailableForTesting;
}  // namespace

bool GetAvailableBytes(const std::wstring& path, std::uint64_t& bytes) {
  {
    std::lock_guard guard(gAvailableLock);
    if (gAvailableForTesting) {
      bytes = *gAvailableForTesting;
      return true;
    }
  }
  const std::string p = Narrow(path);
  struct statvfs info {};
  if (::statvfs(p.c_str(), &info) != 0) return FailPath(errno, p);
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes. Both are widened first so that the product is computed in 64 bits.
  bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
  return true;
}

void SetAvailableBytesForTesting(std::optional<std::uint64_t> bytes) {
  std::lock_guard guard(gAvailableLock);
  gAvailableForTesting = bytes;
}

}  // namespace qx::platform
