#include "Platform/EndSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>

namespace qx::platform {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Written by the watch's destructor: not a signal number.
constexpr char kStopByte = 0;

// What the handler reads: lock-free atomics and memory set before it is published.
std::atomic<int> gPipeWrite{-1};
std::atomic<bool> gWatching{false};
std::atomic<bool> gHangUpWatched{false};
std::atomic<bool> gHandedOver{false};
char gFilePath[sizeof(sockaddr_un::sun_path)];
std::atomic<bool> gFileSet{false};

// The set-up side, on ordinary threads.
std::mutex gSetupLock;
int gPipeRead = -1;
int gUsers = 0;
bool gInstalled[std::size(kEndSignals)] = {};
struct sigaction gPrevious[std::size(kEndSignals)];

void OnEndSignal(int signal) {
  const int savedErrno = errno;
  if (gWatching.load() && (signal != SIGHUP || gHangUpWatched.load()) && !gHandedOver.exchange(true)) {
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(gPipeWrite.load(), &byte, 1);
    errno = savedErrno;
    return;
  }
  // The process ends as the signal's default would end it, without the file behind.
  if (gFileSet.load()) ::unlink(gFilePath);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  errno = savedErrno;
}

// Under the set-up lock.
bool EnsurePipe() {
  if (gPipeRead >= 0) return true;
  // Made once and kept: a handler running on another thread may still hold the
  // write end's number, which must never name another file.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  gPipeRead = ends[0];
  gPipeWrite.store(ends[1]);
  return true;
}

void Attach() {
  if (gUsers++ > 0) return;
  struct sigaction action {};
  action.sa_handler = &OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Other threads' system calls go on rather than fail with EINTR.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    struct sigaction previous {};
    ::sigaction(kEndSignals[i], nullptr, &previous);
    // A signal the process ignores, or handles itself, stays as it is.
    gInstalled[i] = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
    if (!gInstalled[i]) continue;
    gPrevious[i] = previous;
    ::sigaction(kEndSignals[i], &action, nullptr);
  }
}

void Detach() {
  if (gUsers == 0 || --gUsers > 0) return;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (!gInstalled[i]) continue;
    struct sigaction current {};
    ::sigaction(kEndSignals[i], nullptr, &current);
    if (current.sa_handler == &OnEndSignal) ::sigaction(kEndSignals[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
}

void DrainPipe() {
  char bytes[64];
  while (::read(gPipeRead, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

EndSignalWatch::EndSignalWatch(Handler handler, bool hangUpEnds) : pvt_handler(std::move(handler)) {
  std::lock_guard<std::mutex> guard(gSetupLock);
  if (gWatching.load() || !EnsurePipe()) return;
  // A byte a handler wrote while an earlier watch was stopping belongs to that watch.
  DrainPipe();
  gHandedOver.store(false);
  gHangUpWatched.store(hangUpEnds);
  gWatching.store(true);
  Attach();
  pvt_thread = std::thread([this] { pvt_Run(); });
  // A signal held so far is handed to the watch now.
  sigset_t held;
  ::sigemptyset(&held);
  for (const int signal : kEndSignals) ::sigaddset(&held, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

EndSignalWatch::~EndSignalWatch() {
  if (!pvt_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(gSetupLock);
    gWatching.store(false);
    Detach();
  }
  const char stop = kStopByte;
  [[maybe_unused]] const ssize_t n = ::write(gPipeWrite.load(), &stop, 1);
  pvt_thread.join();
}

void EndSignalWatch::pvt_Run() {
  bool handed = false;
  for (;;) {
    pollfd p{gPipeRead, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    char bytes[16];
    const ssize_t count = ::read(gPipeRead, bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i) {
      if (bytes[i] == kStopByte) return;
      if (!handed && pvt_handler) {
        handed = true;
        pvt_handler(static_cast<unsigned char>(bytes[i]));
      }
    }
  }
}

void HoldEndSignals() {
  sigset_t held;
  ::sigemptyset(&held);
  for (const int signal : kEndSignals) ::sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

std::span<const int> EndSignalNumbers() { return kEndSignals; }

void RemoveOnEndSignal(const std::string& path) {
  std::lock_guard<std::mutex> guard(gSetupLock);
  const bool wasSet = gFileSet.exchange(false);
  if (path.size() >= sizeof gFilePath) {
    if (wasSet) Detach();
    return;
  }
  std::memcpy(gFilePath, path.c_str(), path.size() + 1);
  gFileSet.store(true);
  if (!wasSet) Attach();
}

void KeepOnEndSignal() {
  std::lock_guard<std::mutex> guard(gSetupLock);
  if (gFileSet.exchange(false)) Detach();
}

std::string EndSignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return std::to_string(signal);
  }
}

}  // namespace qx::platform
