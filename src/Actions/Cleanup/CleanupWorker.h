#pragma once
// The worker thread of a clean-up action. Stopping is cooperative: the work looks
// at the stop flag between entries and during its pauses, and the owner waits for
// the thread. A C++ thread cannot be killed safely (a lock it held or the heap it
// was changing would stay torn), so there is no forced end after a time limit; the
// longest wait is one file operation.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class CleanupWorker {
 public:
  CleanupWorker() = default;
  // Asks the work to stop and waits for it.
  ~CleanupWorker();
  CleanupWorker(const CleanupWorker&) = delete;
  CleanupWorker& operator=(const CleanupWorker&) = delete;

  // Runs the work on a new thread, then ended there once Ended reads true; a thread
  // that cannot start is thrown as qx::SysException.
  void Start(std::function<void()> work, std::function<void()> ended = {});
  bool IsStarted() const { return pvt_thread.joinable(); }
  // True once the work has returned; the thread is joined then.
  bool Ended();

  void RequestStop() { pvt_stop = true; }
  bool StopRequested() const { return pvt_stop.load(); }
  // Pauses on the platform's sleep in short steps; true when a stop was asked for.
  bool Pause(std::uint32_t milliseconds);
  void StopAndWait();

 private:
  std::atomic<bool> pvt_stop{false};
  std::atomic<bool> pvt_ended{false};
  std::thread pvt_thread;
};
