/*
 * Runs a body on a thread that shares only the Done record with its owner, so the record outlives
 * an owner that left the thread behind. JoinUntil waits on that record, then joins or detaches.
 */
#include "Stats/BoundedThread.h"

namespace stats {

BoundedThread::BoundedThread(std::function<void()> body) : pvt_done(std::make_shared<Done>()) {
  pvt_thread = std::thread([done = pvt_done, body = std::move(body)] {
    try {
      body();
    } catch (...) {
      // A statistics worker has nobody to report to.
    }
    std::lock_guard guard(done->lock);
    done->done = true;
    done->signal.notify_all();
  });
}

BoundedThread::~BoundedThread() {
  if (pvt_thread.joinable()) pvt_thread.join();
}

bool BoundedThread::IsDone() const {
  std::lock_guard guard(pvt_done->lock);
  return pvt_done->done;
}

bool BoundedThread::JoinUntil(Clock::time_point deadline) {
  // A detached thread is not joinable either; without this flag the next check would report it as
  // joined.
  if (pvt_left) return false;
  if (!pvt_thread.joinable()) return true;
  bool done = false;
  {
    std::unique_lock guard(pvt_done->lock);
    done = pvt_done->signal.wait_until(guard, deadline, [this] { return pvt_done->done; });
  }
  if (done) {
    // The flag is set as the thread's last step, so this join is brief.
    pvt_thread.join();
    return true;
  }
  pvt_thread.detach();
  pvt_left = true;
  return false;
}

}  // namespace stats
