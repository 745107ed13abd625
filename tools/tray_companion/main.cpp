// QuorvexGameUpdater: the tray companion's stand-in. The launcher starts it with a
// request: "-protocol 1 -command <name> -caller_pid <pid> [-caller_mode <mode>] [extra]".
//
// Every start appends one line to its own path followed by ".log" (or to the file
// that QX_TRAY_COMPANION_LOG names): its process id and then each argument, all
// separated by tabs. "-command shutdown" asks a running companion to end and ends.
// Otherwise the first companion stays (one per user) until it is asked to end, is
// ended by a signal, or the process of "-caller_pid" (else its parent) is gone; a
// companion started while one runs ends at once: the running one stands for it.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Platform/NamedEvent.h"
#include "Platform/NamedLock.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace {

constexpr const wchar_t* kInstanceLock = L"altv_tray_companion";
constexpr const wchar_t* kQuitEvent = L"altv_tray_companion_quit";

std::string LogPath() {
  const char* path = std::getenv("QX_TRAY_COMPANION_LOG");
  if (path != nullptr && *path != '\0') return path;
  return qx::platform::ToSystemBytes(qx::platform::GetExecutablePath()) + ".log";
}

// One write on a file opened for appending, so lines of companions started at once
// never interleave.
void Record(const std::vector<std::string>& arguments) {
  std::string line = std::to_string(::getpid());
  for (const std::string& argument : arguments) line += "\t" + argument;
  line += "\n";
  const int fd = ::open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::string OptionValue(const std::vector<std::string>& arguments, const std::string& name) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == name) return arguments[i + 1];
  }
  return std::string();
}

// Waits until the process has ended (at once when it cannot be watched).
void WaitForProcessEnd(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;
  pollfd watch{fd, POLLIN, 0};
  while (::poll(&watch, 1, -1) < 0) {
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  qx::platform::SharedEvent quit(kQuitEvent);
  if (OptionValue(arguments, "-command") == "shutdown") {
    Record(arguments);
    quit.Set();
    return 0;
  }
  qx::platform::NamedLock instance(kInstanceLock);
  const auto held = instance.Lock(0);
  const std::uint64_t since = quit.Generation();
  // Recorded once it listens, so that whoever reads the record may ask it to end.
  Record(arguments);
  if (held != qx::platform::NamedLock::Result::Acquired && held != qx::platform::NamedLock::Result::Abandoned) return 0;

  const std::string caller = OptionValue(arguments, "-caller_pid");
  const pid_t watched = caller.empty() ? ::getppid() : static_cast<pid_t>(std::atol(caller.c_str()));
  qx::platform::LocalEvent callerGone;
  std::thread([&callerGone, watched] {
    WaitForProcessEnd(watched);
    callerGone.Set();
  }).detach();
  qx::platform::EventWaiter::WaitForPulse(quit, since, callerGone);
  instance.Unlock();
  // The watching thread may still wait: leave without it.
  std::_Exit(0);
}
