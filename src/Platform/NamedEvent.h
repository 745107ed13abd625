#pragma once
// Events with the behaviour of Windows manual-reset events: once set they stay set.
//
// SharedEvent is named and seen by every process of the user. It lives in an event
// file of the runtime folder whose first byte says whether it is set, followed by
// the number of sets so far (its generation, for waiters that want a pulse); every open
// object holds a shared flock on the file, and the first one to open it while nobody
// holds it starts it afresh, not set. So, as on Windows, the event stays set for as
// long as any object of that name is open anywhere, and is forgotten when the last
// one goes (also when its process dies). Waiters learn of a set through inotify.
//
// LocalEvent is private to its owner (an eventfd).
#include <cstdint>
#include <functional>
#include <string>

#include "Platform/UniqueFd.h"

namespace qx::platform {

class SharedEvent {
 public:
  // Opens or creates the event; a failure leaves it invalid (last error set).
  explicit SharedEvent(const std::wstring& name);
  SharedEvent(const SharedEvent&) = delete;
  SharedEvent& operator=(const SharedEvent&) = delete;

  bool IsValid() const { return pvt_fd.IsValid(); }
  // Marks the event set and counts one more set.
  bool Set();
  bool IsSet() const;
  // The number of sets since the event started afresh (0 for an invalid event).
  std::uint64_t Generation() const;

 private:
  friend class EventWaiter;
  std::string pvt_path;
  UniqueFd pvt_fd;
};

class ChildProcess;

class LocalEvent {
 public:
  LocalEvent();
  LocalEvent(const LocalEvent&) = delete;
  LocalEvent& operator=(const LocalEvent&) = delete;

  bool IsValid() const { return pvt_fd.IsValid(); }
  bool Set();
  bool IsSet() const;

 private:
  friend class EventWaiter;
  friend class ChildProcess;
  UniqueFd pvt_fd;
};

// Waits without limit until either event is set; the shared one is looked at first.
class EventWaiter {
 public:
  enum class Result { Shared, Local, Failed };
  static Result WaitForEither(const SharedEvent& shared, const LocalEvent& local);
  // The same, with the shared event seen as a pulse: it counts only when it was
  // set after its generation was the given one.
  static Result WaitForPulse(const SharedEvent& shared, std::uint64_t since, const LocalEvent& local);

 private:
  static Result pvt_Wait(const SharedEvent& shared, const LocalEvent& local, const std::function<bool()>& sharedFired);
};

}  // namespace qx::platform
