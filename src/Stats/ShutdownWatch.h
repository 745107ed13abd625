#pragma once
// Times the statistics' shut-down: transfers that still run 3 whole seconds after
// it began are aborted, and a sender that sees more than 2 seconds gone gives up
// its queue, so that a silent statistics server cannot hold the exit.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "Base/qxSync.h"

namespace stats {

class ShutdownWatch {
 public:
  static constexpr std::uint32_t kAbortSeconds = 3;
  static constexpr std::uint32_t kGiveUpAfterSeconds = 2;
  // How long the exit waits for the statistics' threads in all; a transfer that
  // is aborted at 3 s notices it at its next progress call, within about a second.
  static constexpr std::chrono::milliseconds kWaitLimit{4000};

  // Starts the watch; later calls keep the first start.
  void Start();
  bool IsRunning() const;
  // A running transfer should stop now.
  bool ShouldAbort() const;
  // The shut-down has gone on too long for another message.
  bool HasGoneOnTooLong() const;

 private:
  mutable std::mutex pvt_lock;
  qx::utils::StopWatch pvt_watch;
};

}  // namespace stats
