/*
 * Wraps a shared named event and a private stop event, and runs threads that each wait for
 * whichever comes first and post one window message. Stop sets the private event to wake the
 * watchers, then joins them. One lock guards the thread list; watchers never take it, so joining
 * while holding it cannot deadlock.
 */
#include "Base/qxNamedEvent.h"

#include "Platform/Errors.h"
#include "Platform/NamedEvent.h"

namespace qx::ipc {

NamedEvent::NamedEvent(const String& name)
    : pvt_named(std::make_unique<platform::SharedEvent>(name)), pvt_stop(std::make_unique<platform::LocalEvent>()) {
  if (!pvt_named->IsValid()) pvt_named.reset();
  // Read at opening, so that sets made earlier do not end a wait of this object.
  if (pvt_named) pvt_since = pvt_named->Generation();
  if (!pvt_stop->IsValid()) pvt_stop.reset();
}

NamedEvent::~NamedEvent() {
  // Called before the lock is taken, because Stop locks the same non-recursive mutex. Without both
  // events it returns before joining, which leaves the threads to the loop below.
  Stop();
  // Watchers of an event without handles ended at once; they are joined all the same.
  std::lock_guard guard(pvt_watchersLock);
  for (std::thread& watcher : pvt_watchers) {
    if (watcher.joinable()) watcher.join();
  }
}

HRESULT NamedEvent::Set() {
  if (!pvt_named || !pvt_stop) return E_FAIL;
  return pvt_named->Set() ? S_OK : HResultFromWin32(platform::GetLastError());
}

HRESULT NamedEvent::Wait(bool* fired) {
  if (!pvt_named || !pvt_stop) return E_FAIL;
  // Assumed true, then corrected below for a stop or a failure. S_OK alone does not tell a set
  // from a stop; the caller has to read the flag.
  if (fired) *fired = true;
  const auto result = platform::EventWaiter::WaitForPulse(*pvt_named, pvt_since, *pvt_stop);
  if (result == platform::EventWaiter::Result::Shared) return S_OK;
  if (fired) *fired = false;
  return result == platform::EventWaiter::Result::Failed ? HResultFromWin32(platform::GetLastError()) : S_OK;
}

HRESULT NamedEvent::StartWatch(WindowHandle window, std::uint32_t firedMessage, std::uint32_t stoppedMessage) {
  std::lock_guard guard(pvt_watchersLock);
  // The thread uses this object through the captured pointer, so it must be joined before the
  // members are destroyed.
  pvt_watchers.emplace_back([this, window, firedMessage, stoppedMessage] {
    pvt_Watch(window, firedMessage, stoppedMessage);
  });
  return S_OK;
}

HRESULT NamedEvent::StartWatch(WindowHandle window, std::uint32_t message) {
  return StartWatch(window, message, message);
}

void NamedEvent::pvt_Watch(WindowHandle window, std::uint32_t firedMessage, std::uint32_t stoppedMessage) {
  // Only a wait that saw the named event counts as fired; a failed one is a stop.
  bool fired = false;
  if (Failed(Wait(&fired))) fired = false;
  WindowMessagePoster* poster = WindowMessagePoster::Current();
  if (poster && poster->IsWindow(window)) poster->PostMessage(window, fired ? firedMessage : stoppedMessage, 0, 0);
}

HRESULT NamedEvent::Stop() {
  if (!pvt_named || !pvt_stop) return E_FAIL;
  // Has to precede the joins: a watcher still waiting would otherwise block them without limit.
  if (!pvt_stop->Set()) return HResultFromWin32(platform::GetLastError());
  std::lock_guard guard(pvt_watchersLock);
  for (std::thread& watcher : pvt_watchers) {
    if (watcher.joinable()) watcher.join();
  }
  pvt_watchers.clear();
  return S_OK;
}

}  // namespace qx::ipc
