#pragma once
// One deadline that several fetches share, as the torrent files of a part do. A
// fetch that starts under it is given what is left, in whole seconds rounded up,
// so that a fetch that fails by time does so once the shared deadline has
// passed: after that, nothing more is tried under it. A plain value owned by
// one thread.
#include <chrono>
#include <cstdint>

class FetchDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  FetchDeadline(std::chrono::seconds span, Clock::time_point start);

  bool IsOver(Clock::time_point now) const { return now >= pvt_end; }
  // The seconds a fetch that starts now may take; 0 once the deadline has passed.
  std::int32_t SecondsLeft(Clock::time_point now) const;

 private:
  Clock::time_point pvt_end;
};
