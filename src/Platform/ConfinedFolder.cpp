/*
 * Reaches entries below an opened folder one component at a time, each openat starting from a
 * descriptor already held, so that a folder swapped for a link midway cannot redirect the walk.
 * OpenParent does the walking for CreateFolders, Lookup and MoveFileIn and leaves the last
 * component to them, since it may be missing, a file or a link. The descriptor it returns may be
 * pvt_fd's own, so they release it through CloseUnlessRoot. Failures are reported through the last
 * error.
 */
#include "Platform/ConfinedFolder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "Platform/Errors.h"
#include "Platform/Text.h"

namespace qx::platform {
namespace {

// Empty components vanish: "/a//b/" gives "a" and "b", so a leading slash does not make the path
// absolute, and "" or "/" gives no parts.
std::vector<std::string> Split(const std::string& relative) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const std::size_t end = slash == std::string::npos ? relative.size() : slash;
    if (end > start) parts.push_back(relative.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// A ".." would climb out of the folder with no link involved, which O_NOFOLLOW does not stop.
bool IsPlainComponent(const std::string& part) { return part != "." && part != ".."; }

// O_NOFOLLOW covers just the last component of name, so the walk must pass a single component each
// time. Returns -1 with errno set on failure.
int OpenFolderAt(int dirFd, const std::string& name) {
  int fd;
  do {
    fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The root descriptor belongs to pvt_fd: closing it here would break every later call on the same
// object.
void CloseUnlessRoot(int fd, int root) {
  if (fd >= 0 && fd != root) ::close(fd);
}

// A link met on the way (ELOOP from O_NOFOLLOW, or ENOTDIR for a link to a file).
void FailComponent(int dirFd, const std::string& name, int err) {
  // The error number alone may be the same for a link and for a plain file in a folder's place, so
  // the entry itself is looked at.
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return;
  }
  SetLastErrorFromErrno(err);
}

bool CopyBytes(int sourceFd, int targetFd) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(sourceFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    const char* data = buffer;
    // write may take fewer bytes than offered: if it takes 4096 of 65536, the loop goes on with
    // the remaining 61440.
    while (n > 0) {
      const ssize_t w = ::write(targetFd, data, static_cast<std::size_t>(n));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      n -= w;
    }
  }
}

}  // namespace

ConfinedFolder ConfinedFolder::Open(const std::wstring& path) {
  // Trailing slashes must go: with "link/" the kernel would follow the link in spite of
  // O_NOFOLLOW. A lone "/" stays.
  std::string bytes = ToSystemBytes(path);
  while (bytes.size() > 1 && bytes.back() == '/') bytes.pop_back();
  const int fd = OpenFolderAt(AT_FDCWD, bytes);
  if (fd < 0) {
    FailComponent(AT_FDCWD, bytes, errno);
    return ConfinedFolder();
  }
  return ConfinedFolder(fd);
}

// For "a/b/c" this opens a, then b below it, and returns b's descriptor with "c" in name. With
// create, a and b are made when missing, but not c.
int ConfinedFolder::OpenParent(const std::string& relative, std::string& name, bool create) const {
  if (!pvt_fd.IsValid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  std::vector<std::string> parts = Split(relative);
  // Checked in full before the walk, so that a bad component late in the path leaves no folders
  // behind.
  for (const std::string& part : parts) {
    if (!IsPlainComponent(part)) {
      SetLastError(ERROR_INVALID_NAME);
      return -1;
    }
  }
  if (parts.empty()) {
    name.clear();
    return pvt_fd.Get();
  }
  name = parts.back();
  parts.pop_back();
  int fd = pvt_fd.Get();
  for (const std::string& part : parts) {
    int next = OpenFolderAt(fd, part);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means the folder appeared after the failed open; opening it again decides whether
      // it is a real folder or a link.
      if (::mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno();
        CloseUnlessRoot(fd, pvt_fd.Get());
        return -1;
      }
      next = OpenFolderAt(fd, part);
    }
    if (next < 0) {
      // Comes before the close, because FailComponent looks the entry up through fd.
      FailComponent(fd, part, errno);
      CloseUnlessRoot(fd, pvt_fd.Get());
      return -1;
    }
    CloseUnlessRoot(fd, pvt_fd.Get());
    fd = next;
  }
  return fd;
}

bool ConfinedFolder::CreateFolders(const std::wstring& relative) const {
  std::string name;
  const int parent = OpenParent(ToSystemBytes(relative), name, true);
  if (parent < 0) return false;
  bool ok = true;
  if (!name.empty()) {
    // Opened even if it exists already: this is what rejects a file or a link in the folder's
    // place.
    int fd = OpenFolderAt(parent, name);
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno();
        ok = false;
      } else {
        fd = OpenFolderAt(parent, name);
      }
    }
    // When ok is already false, mkdirat's error has been set and must not be overwritten.
    if (ok && fd < 0) {
      FailComponent(parent, name, errno);
      ok = false;
    }
    if (fd >= 0) ::close(fd);
  }
  CloseUnlessRoot(parent, pvt_fd.Get());
  return ok;
}

EntryInfo ConfinedFolder::Lookup(const std::wstring& relative) const {
  EntryInfo info;
  std::string name;
  const int parent = OpenParent(ToSystemBytes(relative), name, false);
  if (parent < 0) return info;
  struct stat st {};
  const int rc = name.empty() ? ::fstat(parent, &st) : ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  if (rc != 0) {
    SetLastErrorFromErrno();
  } else if (S_ISREG(st.st_mode)) {
    info.kind = EntryKind::File;
    info.size = static_cast<std::uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = EntryKind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = EntryKind::Link;
  } else {
    info.kind = EntryKind::Other;
  }
  if (rc == 0) {
    // A link's own mode bits say nothing about access. For the rest, only the owner's write bit
    // counts, not whether this process may write.
    info.readOnly = info.kind != EntryKind::Link && (st.st_mode & S_IWUSR) == 0;
    // Nanoseconds since the Unix epoch: 2 s and 5 ns give 2000000005.
    info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  CloseUnlessRoot(parent, pvt_fd.Get());
  return info;
}

bool ConfinedFolder::MoveFileIn(const std::wstring& sourcePath, const std::wstring& relative) const {
  std::string name;
  const int parent = OpenParent(ToSystemBytes(relative), name, false);
  if (parent < 0) return false;
  // The path names the folder itself; parent is then pvt_fd's descriptor, so there is nothing to
  // close.
  if (name.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const std::string source = ToSystemBytes(sourcePath);
  bool ok = ::renameat(AT_FDCWD, source.c_str(), parent, name.c_str()) == 0;
  if (!ok && errno != EXDEV) SetLastErrorFromErrno();
  if (!ok && errno == EXDEV) {
    // Another file system: a whole copy under a free name beside the destination,
    // then a rename within the folder.
    static std::atomic<unsigned> counter{0};
    // For "a.txt" in process 1234 the first name is ".a.txt.1234.1.part"; the counter keeps
    // concurrent moves in this process apart.
    const std::string temp = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".part";
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    // O_EXCL refuses a name already taken, planted links included. The mask 0777 drops the
    // set-user-id, set-group-id and sticky bits.
    const int out = in < 0 ? -1
                           : ::openat(parent, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      ::fstat(in, &st) == 0 ? (st.st_mode & 0777) : 0644);
    // The data is flushed before the rename, so that the final name is not given to bytes still
    // unwritten.
    ok = out >= 0 && CopyBytes(in, out) && ::fsync(out) == 0;
    if (ok) {
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      ::futimens(out, times);
    }
    // Read before the closes below, which may change errno.
    if (!ok) SetLastErrorFromErrno();
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
    if (ok && ::renameat(parent, temp.c_str(), parent, name.c_str()) != 0) {
      SetLastErrorFromErrno();
      ok = false;
    }
    // Only when this call created the file: if openat failed, the name may belong to someone else.
    if (!ok && out >= 0) ::unlinkat(parent, temp.c_str(), 0);
    // The source goes last, once the destination is complete under its final name.
    if (ok) ::unlink(source.c_str());
  }
  CloseUnlessRoot(parent, pvt_fd.Get());
  return ok;
}

}  // namespace qx::platform
