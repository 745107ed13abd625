#pragma once
// A statistics worker thread that the exit waits for only up to a deadline. A thread
// that overruns it is left to end on its own (it owns everything it touches), so a
// server that never answers cannot hold the program.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace stats {

class BoundedThread {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the body on a new thread; throws std::system_error when it cannot.
  explicit BoundedThread(std::function<void()> body);
  // Waits without limit unless the thread was joined or left before.
  ~BoundedThread();
  BoundedThread(const BoundedThread&) = delete;
  BoundedThread& operator=(const BoundedThread&) = delete;

  bool IsDone() const;
  // Joins the thread when it ends by the deadline, else leaves it running. True when
  // it was joined (also when it was joined before).
  bool JoinUntil(Clock::time_point deadline);

 private:
  struct Done {
    std::mutex lock;
    std::condition_variable signal;
    bool done = false;
  };

  std::shared_ptr<Done> pvt_done;
  std::thread pvt_thread;
  bool pvt_left = false;
};

}  // namespace stats
