#pragma once
// Questions to the operating system: version, user rights, the program's own
// location, and the existence and size of files.
#include <cstdint>
#include <optional>
#include <string>

namespace qx::platform {

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  bool nt = false;  // the family the launcher's version tests require (always true here)
};

// The feature level of the system in the launcher's version terms.
OsVersion GetOsVersion();
// The name and release of the system, for the log ("Linux 6.1.0-...").
std::wstring GetOsDescription();

// Whether the effective user is the administrator (root).
bool IsAdministrator();

// Whether the current user may read and write the file or folder (and enter the
// folder). For a folder a probe file is made, so that read-only mounts and similar
// refusals are seen too: one without a name where the file system has them, which
// never shows in the folder, else a named one that is removed at once.
bool HasWriteAccess(const std::wstring& path);

// The value of an environment variable; empty when it is not set.
std::string GetEnvironmentText(const char* name);
// Marks a descriptor of this process (one inherited across an exec) close-on-exec, so
// that no program it starts gets it; false when no such descriptor is open.
bool KeepFromStartedPrograms(int fd);
// Removes the variable from this process's environment, so that the programs it starts
// never see it. Call while no other thread reads the environment.
void ForgetEnvironmentVariable(const char* name);

// The process's current folder, and changing it.
std::wstring GetCurrentDirectory();
bool SetCurrentDirectory(const std::wstring& path);

// The absolute path of the running program (/proc/self/exe); for a program file that
// was renamed over since it started, the path it was started by, not the kernel's
// name of the replaced file.
std::wstring GetExecutablePath();
// The link's path without the kernel's " (deleted)" at its end, unless the link names
// the running program as it is (a file whose name ends so).
std::string RunningProgramPath(const std::string& link, bool linkNamesTheProgram);

struct PathInfo {
  bool exists = false;
  bool isDirectory = false;
  bool isSymlink = false;
  std::uint64_t size = 0;
};
// Follows symbolic links; sets the last error when the path cannot be examined.
PathInfo QueryPath(const std::wstring& path);
// Does not follow a final symbolic link.
PathInfo QueryPathNoFollow(const std::wstring& path);

// The version text and comment compiled into this program, for the program's own path.
struct ModuleVersion {
  std::wstring version;
  std::wstring comment;
};
std::optional<ModuleVersion> GetModuleVersion(const std::wstring& path);

// The process id.
std::uint32_t GetCurrentProcessId();

// Gives the pages of freed heap memory back to the system, so that what a finished
// piece of work allocated does not stay resident while the program waits.
void ReturnFreeMemory();

}  // namespace qx::platform
