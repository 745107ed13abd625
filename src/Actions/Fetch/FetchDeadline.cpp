/*
 * Rounding up gives a fetch 1 second when 0.2 remain, so 0 means only a passed deadline.
 */
#include "Actions/Fetch/FetchDeadline.h"

FetchDeadline::FetchDeadline(std::chrono::seconds span, Clock::time_point start) : pvt_end(start + span) {}

std::int32_t FetchDeadline::SecondsLeft(Clock::time_point now) const {
  if (IsOver(now)) return 0;
  return static_cast<std::int32_t>(std::chrono::ceil<std::chrono::seconds>(pvt_end - now).count());
}
