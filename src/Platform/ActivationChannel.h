#pragma once
// How one launcher asks another to bring its window to the front. Windows lets any
// process find and raise another's window; here the running launcher listens on a Unix
// socket in the runtime folder, named after its process id, and another launcher of the
// same user connects and asks. Both ends check who is on the other side (SO_PEERCRED):
// the listener serves only its own user, the asker talks only to the process it meant.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "Platform/UniqueFd.h"

namespace qx::platform {

class ActivationListener {
 public:
  // Brings the window forward; false when the process has no window to show.
  using Handler = std::function<bool()>;

  // Starts listening on a thread of its own; IsListening tells whether that worked.
  explicit ActivationListener(Handler handler);
  // Stops the thread and removes the socket. While it listens, an end signal that ends
  // the process (see EndSignals.h) removes the socket first.
  ~ActivationListener();
  ActivationListener(const ActivationListener&) = delete;
  ActivationListener& operator=(const ActivationListener&) = delete;

  bool IsListening() const { return pvt_socket.IsValid(); }

 private:
  void pvt_Serve();

  Handler pvt_handler;
  std::string pvt_path;
  UniqueFd pvt_socket;
  UniqueFd pvt_stop;
  std::thread pvt_thread;
};

// Asks the process to come forward. 0 when it did; otherwise a Windows error:
// ERROR_FILE_NOT_FOUND or ERROR_CONNECTION_REFUSED when it does not listen,
// ERROR_ACCESS_DENIED when another process answers in its name, ERROR_NOT_FOUND when it
// has no window, ERROR_TIMEOUT when it does not answer within the time-out.
std::uint32_t RequestActivation(std::uint32_t processId, std::uint32_t timeoutMs = 5000);

}  // namespace qx::platform
