#include "Platform/System.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "Platform/Errors.h"
#include "Platform/Text.h"

#ifndef QX_VERSION_TEXT
#define QX_VERSION_TEXT "0.0.0.0"
#endif
#ifndef QX_VERSION_COMMENT
#define QX_VERSION_COMMENT ""
#endif

namespace qx::platform {
namespace {

std::string Narrow(const std::wstring& path) { return ToSystemBytes(path); }

PathInfo FromStat(int result, const struct stat& st) {
  PathInfo info;
  if (result != 0) {
    SetLastErrorFromErrno();
    return info;
  }
  info.exists = true;
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isSymlink = S_ISLNK(st.st_mode);
  info.size = info.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
  return info;
}

}  // namespace

OsVersion GetOsVersion() {
  // The launcher's version tests gate features of older Windows releases (user
  // elevation, integrity levels); Linux has their equivalents, so it reports the
  // feature level of a current release. The kernel's own release is in
  // GetOsDescription.
  return OsVersion{10, 0, true};
}

std::wstring GetOsDescription() {
  utsname name{};
  if (uname(&name) != 0) return L"unknown";
  return FromUtf8(std::string(name.sysname) + " " + name.release + " " + name.machine);
}

bool IsAdministrator() { return geteuid() == 0; }

bool HasWriteAccess(const std::wstring& path) {
  const std::string p = Narrow(path);
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    return access(p.c_str(), R_OK | W_OK) == 0;
  }
  if (access(p.c_str(), R_OK | W_OK | X_OK) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
#ifdef O_TMPFILE
  // A file without a name proves the rights as well and never shows in the folder:
  // nothing to remove, and nothing left behind when the process ends meanwhile.
  const int unnamed = open(p.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    close(unnamed);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR) {
    SetLastErrorFromErrno();
    return false;
  }
#endif
  // A file system without unnamed files: a named one, made and removed.
  std::random_device rd;
  char name[64];
  std::snprintf(name, sizeof name, "/.qx_write_probe_%d_%08x", static_cast<int>(getpid()), rd());
  const std::string probe = p + name;
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

std::wstring GetCurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      SetLastErrorFromErrno();
      return std::wstring();
    }
    buffer.resize(buffer.size() * 2);
  }
  return FromSystemBytes(buffer.data());
}

bool SetCurrentDirectory(const std::wstring& path) {
  if (chdir(Narrow(path).c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

std::string RunningProgramPath(const std::string& link, bool linkNamesTheProgram) {
  constexpr std::string_view kMark = " (deleted)";
  if (linkNamesTheProgram || link.size() <= kMark.size() ||
      link.compare(link.size() - kMark.size(), kMark.size(), kMark) != 0) {
    return link;
  }
  return link.substr(0, link.size() - kMark.size());
}

std::wstring GetExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      SetLastErrorFromErrno();
      return std::wstring();
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      const std::string link(buffer.data(), static_cast<std::size_t>(n));
      // A program file renamed over since the start (a launcher replaced by its update)
      // is linked with the kernel's " (deleted)" after its name: the program's name,
      // folder and files are those of the path it was started by.
      struct stat running {};
      struct stat named {};
      const bool namesTheProgram = ::stat("/proc/self/exe", &running) == 0 && ::stat(link.c_str(), &named) == 0 &&
                                   running.st_dev == named.st_dev && running.st_ino == named.st_ino;
      return FromSystemBytes(RunningProgramPath(link, namesTheProgram));
    }
    buffer.resize(buffer.size() * 2);
  }
}

PathInfo QueryPath(const std::wstring& path) {
  struct stat st {};
  const int r = stat(Narrow(path).c_str(), &st);
  return FromStat(r, st);
}

PathInfo QueryPathNoFollow(const std::wstring& path) {
  struct stat st {};
  const int r = lstat(Narrow(path).c_str(), &st);
  return FromStat(r, st);
}

std::optional<ModuleVersion> GetModuleVersion(const std::wstring& path) {
  // Only this program carries a version; Linux files have no version resource.
  char self[PATH_MAX];
  char given[PATH_MAX];
  if (realpath("/proc/self/exe", self) == nullptr) return std::nullopt;
  if (realpath(Narrow(path).c_str(), given) == nullptr) return std::nullopt;
  if (std::string(self) != given) return std::nullopt;
  return ModuleVersion{FromUtf8(QX_VERSION_TEXT), FromUtf8(QX_VERSION_COMMENT)};
}

std::uint32_t GetCurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

void ReturnFreeMemory() { malloc_trim(0); }

std::string GetEnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool KeepFromStartedPrograms(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

void ForgetEnvironmentVariable(const char* name) { ::unsetenv(name); }

}  // namespace qx::platform
