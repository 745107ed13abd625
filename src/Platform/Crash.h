#pragma once
// The process's last resort when it crashes: the Windows unhandled-exception filter,
// made of std::set_terminate and handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT that run on an alternate stack. The fault reaches the handler as the Windows
// exception record the launcher logs (code, flags, address).
//
// The handler runs inside a signal handler, so it may only use the functions of
// SignalSafe below and plain computation on memory prepared beforehand: no allocation,
// no locks, no stdio.
#include <cstddef>
#include <cstdint>

namespace qx::platform {

struct CrashRecord {
  std::uint32_t code = 0;     // a Windows exception code (0xC0000005 access violation, ...)
  std::uint32_t flags = 0;    // 1: not continuable
  std::uint64_t address = 0;  // the instruction that faulted, when known
};

// An unhandled C++ exception, as Windows reports it.
inline constexpr std::uint32_t kCxxExceptionCode = 0xE06D7363u;

using CrashHandler = void (*)(const CrashRecord& record);

// Installs (or replaces) the handler. The alternate stack serves the calling thread,
// which should be the main thread; other threads run the handler on their own stack.
// Only the first crash of the process reaches the handler: a second thread that crashes
// meanwhile waits for the process to end, and a crash inside the handler ends the
// process at once by the signal's default action.
void InstallCrashHandler(CrashHandler handler);

// The local time's offset from UTC in seconds, now (for stamping lines in a handler).
std::int64_t GetUtcOffsetSeconds();

// Async-signal-safe building blocks for a crash handler.
namespace signal_safe {

bool Write(int fd, const void* data, std::size_t size);
std::int64_t UnixTime();
// Runs a program (path and argument vector, argv[0] included) and waits for it: its exit
// status, or -1 when it could not be started.
int RunAndWait(const char* path, char* const argv[]);
// Starts a program without waiting for it; false, with the Windows error, when it could
// not be started (the exec's own failure included).
bool Start(const char* path, char* const argv[], std::uint32_t* error);
[[noreturn]] void Exit(int status);

}  // namespace signal_safe
}  // namespace qx::platform
