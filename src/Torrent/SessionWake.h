#pragma once
// How the torrent session tells its owner that there is news to take: libtorrent's
// alerts arrived in an empty queue, or a web seed did wrong. It is called on
// libtorrent's threads, or inside a call into the session, so the owner's wake-up
// only signals (wakes the thread that waits for it): it never calls into the
// session and never waits for anything that calls into it.
#include <functional>
#include <mutex>

namespace qx::ptp {

class SessionWake {
 public:
  // The owner's wake-up; empty: nobody is told. Once this returns, the wake-up it
  // replaced is called no more.
  void Set(std::function<void()> wake);
  // Any thread.
  void Wake();

 private:
  std::mutex pvt_lock;
  std::function<void()> pvt_wake;
};

}  // namespace qx::ptp
