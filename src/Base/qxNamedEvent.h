#pragma once
// A named event shared with the launcher's other processes, with a private stop
// event and watcher threads that turn the event into a window message. To its
// waiters the named event is a pulse: only a set made after this object opened it
// counts, so an event that an earlier holder saw set is not set for a newcomer.
// A starting launcher sets "altv_launcher_mutex_terminate"; a check-updates instance
// watches it and closes. Failures are returned, never thrown.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/WindowMessagePoster.h"
#include "Base/qxHResult.h"
#include "Base/qxString.h"

namespace qx::platform {
class SharedEvent;
class LocalEvent;
}  // namespace qx::platform

namespace qx::ipc {

class NamedEvent {
 public:
  // Events that cannot be created leave Set, Wait and Stop answering E_FAIL.
  explicit NamedEvent(const String& name);
  // Stops and joins every watcher before the events go.
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  HRESULT Set();
  // Waits without limit for a set of the named event since this object opened it
  // (fired true) or for the stop event (fired false).
  HRESULT Wait(bool* fired);
  // Starts a watcher thread: it waits, then posts the fired message (named event) or the
  // stopped message (stop event or a failed wait) to the window, when it still exists,
  // with wParam 0 and lParam 0. Returns 0.
  HRESULT StartWatch(WindowHandle window, std::uint32_t firedMessage, std::uint32_t stoppedMessage);
  HRESULT StartWatch(WindowHandle window, std::uint32_t message);
  // Sets the stop event and joins every watcher. A stopped event stays stopped.
  HRESULT Stop();

 private:
  void pvt_Watch(WindowHandle window, std::uint32_t firedMessage, std::uint32_t stoppedMessage);

  std::unique_ptr<platform::SharedEvent> pvt_named;
  std::unique_ptr<platform::LocalEvent> pvt_stop;
  // The named event's generation when this object opened it.
  std::uint64_t pvt_since = 0;
  std::mutex pvt_watchersLock;
  std::vector<std::thread> pvt_watchers;
};

}  // namespace qx::ipc
