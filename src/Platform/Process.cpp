/*
 * Starts programs and answers questions about processes and accounts, chiefly from /proc and the
 * password database. Failed calls give 0, false or an empty result. The session's user is sought
 * in three places in turn: the logind session file, the audit login uid and the terminal's login
 * name, where the first two give way when they yield no name.
 */
#include "Platform/Process.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Platform/ArgumentVector.h"
#include "Platform/ChildReaper.h"
#include "Platform/EngineEnvironment.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"

namespace qx::platform {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so callers treat
// both as nothing found.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::wstring UserNameOf(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int err;
  // getpwuid_r returns its error instead of relying on errno; ERANGE means the entry's texts did
  // not fit, so the buffer doubles and the lookup repeats.
  while ((err = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (err != 0) {
    SetLastErrorFromErrno(err);
    return std::wstring();
  }
  // A lookup that succeeds without an entry means that no account has this uid; there is no errno
  // value to pass on, so the error is set by hand.
  if (!found) {
    SetLastError(ERROR_NOT_FOUND);
    return std::wstring();
  }
  return FromUtf8(found->pw_name);
}

// The logind session of this process, from its control group ("session-<id>.scope").
std::string LogindSessionUser() {
  const std::string groups = ReadWholeFile("/proc/self/cgroup");
  // In "0::/user.slice/user-1000.slice/session-3.scope" the text between "/session-" (9
  // characters) and ".scope" is the id "3".
  const std::size_t start = groups.find("/session-");
  if (start == std::string::npos) return std::string();
  const std::size_t end = groups.find(".scope", start);
  if (end == std::string::npos) return std::string();
  const std::string id = groups.substr(start + 9, end - start - 9);
  // A slash means that the ".scope" found belongs to a later part of the path, so the text is no
  // session id and must not become part of a file name.
  if (id.empty() || id.find('/') != std::string::npos) return std::string();
  std::istringstream session(ReadWholeFile("/run/systemd/sessions/" + id));
  for (std::string line; std::getline(session, line);) {
    if (line.rfind("USER=", 0) == 0) return line.substr(5);
  }
  return std::string();
}

}  // namespace

std::uint32_t StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::vector<std::wstring> all;
  all.reserve(arguments.size() + 1);
  all.push_back(program);
  all.insert(all.end(), arguments.begin(), arguments.end());
  const ArgumentVector argv(all);

  pid_t pid = 0;
  // posix_spawnp searches PATH only for a bare name; a path is used as it is.
  const ChildEnvironment environment;
  // Nothing blocked in the program, whichever thread starts it: a thread may hold the
  // end signals (a restarted launcher until it watches them).
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none;
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int err = ::posix_spawnp(&pid, argv[0].c_str(), nullptr, &attributes, argv.Get(), environment.Get());
  ::posix_spawnattr_destroy(&attributes);
  if (err != 0) {
    SetLastErrorFromErrno(err);
    return 0;
  }
  ChildReaper(pid).Detach();
  return static_cast<std::uint32_t>(pid);
}

std::vector<std::wstring> GetOwnArguments() {
  const std::string all = ReadWholeFile("/proc/self/cmdline");
  std::vector<std::wstring> arguments;
  std::size_t start = 0;
  bool first = true;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    // The bytes "prog\0a\0\0b\0" give "a", "" and "b": the first text is the program name, and an
    // empty argument between two terminators is kept.
    if (!first) arguments.push_back(FromSystemBytes(std::string_view(all).substr(start, end - start)));
    first = false;
    start = end + 1;
  }
  return arguments;
}

std::wstring GetProcessExecutable(std::uint32_t processId) {
  const std::string link = "/proc/" + std::to_string(processId) + "/exe";
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      SetLastErrorFromErrno();
      return std::wstring();
    }
    // readlink cuts a long path without saying so and adds no terminator. Only a result shorter
    // than the buffer is surely whole, so a full buffer is doubled and the link read again.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(n));
      // The kernel appends this mark to the link once the running file has been unlinked, as
      // happens when a new file is renamed over it.
      static const std::string kDeleted = " (deleted)";
      if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        path.erase(path.size() - kDeleted.size());
      return FromSystemBytes(path);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::uint32_t> ListProcesses() {
  std::vector<std::uint32_t> ids;
  DIR* proc = ::opendir("/proc");
  if (!proc) {
    SetLastErrorFromErrno();
    return ids;
  }
  while (const dirent* d = ::readdir(proc)) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(d->d_name, &end, 10);
    // Only names that are numbers to the end are process ids: "123" passes, while "self" stops the
    // conversion at its first letter.
    if (end && *end == '\0' && d->d_name[0] != '\0' && id > 0) ids.push_back(static_cast<std::uint32_t>(id));
  }
  ::closedir(proc);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::wstring GetProcessUserName() { return UserNameOf(::geteuid()); }

std::wstring GetSessionUserName() {
  const std::string logind = LogindSessionUser();
  if (!logind.empty()) return FromUtf8(logind);
  const std::string login = ReadWholeFile("/proc/self/loginuid");
  char* end = nullptr;
  const unsigned long uid = std::strtoul(login.c_str(), &end, 10);
  // The value 4294967295, (uid_t)-1, is the kernel's mark for a login user that was never set; an
  // unreadable file has no digits, so end stays at the start.
  if (end != login.c_str() && uid != static_cast<unsigned long>(static_cast<uid_t>(-1))) {
    const std::wstring name = UserNameOf(static_cast<uid_t>(uid));
    if (!name.empty()) return name;
  }
  char name[LOGIN_NAME_MAX + 1] = {};
  const int err = ::getlogin_r(name, sizeof name);
  if (err != 0) {
    SetLastErrorFromErrno(err);
    return std::wstring();
  }
  return FromUtf8(name);
}

bool LowerCurrentThreadPriority() {
  // On Linux the nice value belongs to the thread named by its id.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace qx::platform
