#include "ClientWait.h"

#include <poll.h>

#include <cerrno>
#include <thread>

namespace update_service {

bool WaitWhileClientStays(boost::asio::ip::tcp::socket& socket, std::chrono::nanoseconds time) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + time;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) return true;
    // Only the end of the client's stream wakes the wait: a request sent ahead
    // (pipelined) waits for its turn.
    pollfd watched{socket.native_handle(), POLLRDHUP, 0};
    const timespec timeout{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    const int ready = ::ppoll(&watched, 1, &timeout, nullptr);
    if (ready > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) return false;
    if (ready < 0 && errno != EINTR) {
      std::this_thread::sleep_for(left);
      return true;
    }
  }
}

}  // namespace update_service
