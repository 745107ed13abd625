/*
 * Lets one process ask another of the same user to show its window, over a Unix socket whose path
 * comes from the target's process id. The listener's constructor binds the socket and starts a
 * thread, which serves one connection at a time: one request byte in, the handler called, one
 * answer byte out. RequestActivation is the asking side and turns each outcome into an error code.
 * The destructor wakes the thread through an event descriptor and joins it before the socket file
 * is removed.
 */
#include "Platform/ActivationChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/EndSignals.h"
#include "Platform/Errors.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/UniqueFd.h"

namespace qx::platform {
namespace {

constexpr char kRequest = 'A';
constexpr char kShown = '1';
constexpr char kNoWindow = '0';
constexpr int kRequestWaitMs = 1000;

std::string SocketPath(std::uint32_t processId) {
  return RuntimeObjectPath(L"window-" + std::to_wstring(processId), ".sock");
}

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The terminating zero must fit as well: with the 108 bytes Linux gives sun_path, 107 are the
  // most a path may have.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerOf(int socket, ucred& peer) {
  socklen_t length = sizeof peer;
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
}

bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  // Also true when the peer has hung up; the read that follows then returns 0, which both callers
  // treat as no byte.
  return r > 0;
}

}  // namespace

// On an early return pvt_socket stays invalid and the last error tells why. IsListening and the
// destructor rely on this: a valid pvt_socket means that the thread was started.
ActivationListener::ActivationListener(Handler handler) : pvt_handler(std::move(handler)) {
  pvt_path = SocketPath(static_cast<std::uint32_t>(::getpid()));
  sockaddr_un address{};
  if (!MakeAddress(pvt_path, address)) return;
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.IsValid()) {
    SetLastErrorFromErrno();
    return;
  }
  // A socket left by an earlier process with this id is stale.
  ::unlink(pvt_path.c_str());
  // A launcher ended by a signal runs no destructor: the socket file is registered
  // before it exists, so that a signal that arrives as soon as it can be seen removes it.
  RemoveOnEndSignal(pvt_path);
  if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.Get(), 4) != 0) {
    SetLastErrorFromErrno();
    KeepOnEndSignal();
    return;
  }
  // Not through a link that took the socket's place meanwhile (Linux refuses that).
  ::fchmodat(AT_FDCWD, pvt_path.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
  pvt_stop.Reset(::eventfd(0, EFD_CLOEXEC));
  if (!pvt_stop.IsValid()) {
    SetLastErrorFromErrno();
    KeepOnEndSignal();
    ::unlink(pvt_path.c_str());
    return;
  }
  // The thread polls pvt_socket and pvt_stop, so both members are set before it starts.
  pvt_socket = std::move(socket);
  pvt_thread = std::thread([this] { pvt_Serve(); });
}

ActivationListener::~ActivationListener() {
  if (!pvt_socket.IsValid()) return;
  KeepOnEndSignal();
  // An eventfd takes its count as eight bytes. It stays readable until read, so the thread sees
  // the stop even if it is busy with a client now.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(pvt_stop.Get(), &one, sizeof one);
  pvt_thread.join();
  ::unlink(pvt_path.c_str());
}

// The handler runs on this thread, not on the one that created the listener.
void ActivationListener::pvt_Serve() {
  for (;;) {
    pollfd fds[2] = {{pvt_socket.Get(), POLLIN, 0}, {pvt_stop.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before accepting, so a stop wins over a client that is waiting at the same time.
    if (fds[1].revents & POLLIN) return;
    const UniqueFd client(::accept4(pvt_socket.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.IsValid()) continue;
    ucred peer{};
    char request = 0;
    // The user is checked before anything is read. The wait is limited to one second, so a client
    // that connects and stays silent cannot hold up the others or the destructor's join for
    // longer.
    if (PeerOf(client.Get(), peer) && peer.uid == ::geteuid() && WaitReadable(client.Get(), kRequestWaitMs) &&
        ::read(client.Get(), &request, 1) == 1 && request == kRequest) {
      const char answer = pvt_handler && pvt_handler() ? kShown : kNoWindow;
      // With MSG_NOSIGNAL, a client that has already gone makes the send fail instead of raising
      // SIGPIPE.
      [[maybe_unused]] const ssize_t n = ::send(client.Get(), &answer, 1, MSG_NOSIGNAL);
    }
  }
}

std::uint32_t RequestActivation(std::uint32_t processId, std::uint32_t timeoutMs) {
  sockaddr_un address{};
  if (!MakeAddress(SocketPath(processId), address)) return GetLastError();
  const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.IsValid()) return SetLastErrorFromErrno();
  const int s = socket.Get();
  std::uint32_t result = ERROR_SUCCESS;
  ucred peer{};
  char answer = 0;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    result = ErrorFromErrno(errno);
  } else if (!PeerOf(s, peer)) {
    result = ErrorFromErrno(errno);
  } else if (peer.pid != static_cast<pid_t>(processId) || peer.uid != ::geteuid()) {
    result = ERROR_ACCESS_DENIED;
  } else if (::send(s, &kRequest, 1, MSG_NOSIGNAL) != 1) {
    result = ErrorFromErrno(errno);
  } else if (!WaitReadable(s, static_cast<int>(timeoutMs))) {
    // The request has already been sent, so the window may still come forward after this result.
    result = ERROR_TIMEOUT;
  } else if (::read(s, &answer, 1) != 1) {
    // The listener closed without an answer, as it does for a foreign user or an unknown request
    // byte.
    result = ERROR_BROKEN_PIPE;
  } else if (answer != kShown) {
    result = ERROR_NOT_FOUND;
  }
  SetLastError(result);
  return result;
}

}  // namespace qx::platform
