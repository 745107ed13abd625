/*
 * Turns running byte counts into the numbers and localized texts of a progress display. The owner
 * feeds totals in through the setters and calls AddSample about once a second; the speed changes
 * only there and in Reset, while percentage and amounts follow the setters at once. Reset also
 * starts the clock that the time-left text counts from.
 */
#include "Torrent/ProgressMeter.h"

#include <algorithm>
#include <limits>

#include "Config/qxCurrentLanguage.h"
#include "Config/qxLocalizedResources.h"
#include "Platform/Time.h"

namespace {

qx::String Text(const wchar_t* id) {
  return qx::utils::LocalizedResources::Instance().GetText(id, qx::utils::GetCurrentLanguage(), L"en");
}

}  // namespace

// Unsigned subtraction stays right across a wrap: from 4294967290 to 4 gives 10 seconds.
std::uint32_t ProgressMeter::pvt_secondsSince(std::uint32_t then) { return qx::platform::GetTickSeconds() - then; }

void ProgressMeter::Reset() {
  pvt_total = pvt_done = pvt_transferred = pvt_transferredAtSample = pvt_speed = 0;
  pvt_started = pvt_lastSample = qx::platform::GetTickSeconds();
  pvt_samples.fill(0);
}

bool ProgressMeter::IsSampleDue() const { return pvt_secondsSince(pvt_lastSample) >= 1; }

void ProgressMeter::AddSample() {
  const std::uint32_t now = qx::platform::GetTickSeconds();
  const std::uint32_t elapsed = now - pvt_lastSample;
  // Avoids dividing by zero; the bytes stay uncounted until the next call, as the sample marks are
  // not moved.
  if (elapsed == 0) return;
  // A count that went back (a restarted phase) is no negative speed.
  const std::uint64_t bytes =
      pvt_transferred > pvt_transferredAtSample ? pvt_transferred - pvt_transferredAtSample : 0;
  const double rate = static_cast<double>(bytes) / static_cast<double>(elapsed);
  // The samples are 32-bit, so the rate is capped before the cast, which would be undefined for a
  // larger value.
  const double capped = std::min(rate, static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  std::rotate(pvt_samples.begin(), pvt_samples.begin() + 1, pvt_samples.end());
  pvt_samples.back() = static_cast<std::int32_t>(capped);
  std::int64_t sum = 0;
  for (const std::int32_t sample : pvt_samples) sum += sample;
  // Slots not yet filled count as zero: a first sample of 1000 after Reset gives a speed of 100,
  // and a steady rate shows fully only after ten samples.
  pvt_speed = static_cast<std::uint64_t>(sum) / kSamples;
  pvt_transferredAtSample = pvt_transferred;
  pvt_lastSample = now;
}

std::int32_t ProgressMeter::GetPercent() const {
  if (pvt_total == 0) return 0;
  // The cast cuts the fraction off, so 999 of 1000 gives 99 and 100 appears only when all is done.
  return static_cast<std::int32_t>(static_cast<double>(pvt_done) / static_cast<double>(pvt_total) * 100.0);
}

qx::String ProgressMeter::FormatStats() const {
  return qx::String::Format(Text(L"UPDATE_PROGRESS_STATS"), static_cast<double>(pvt_done) / 1048576.0,
                        static_cast<double>(pvt_total) / 1048576.0);
}

qx::String ProgressMeter::FormatSpeed() const {
  const double kib = static_cast<double>(pvt_speed) / 1024.0;
  if (kib < 1024.0) return qx::String::Format(Text(L"UPDATE_PROGRESS_SPEED_KBS"), kib);
  return qx::String::Format(Text(L"UPDATE_PROGRESS_SPEED_MBS"), static_cast<double>(pvt_speed) / 1048576.0);
}

qx::String ProgressMeter::FormatTimeLeft(std::int32_t boundSeconds) const {
  // Computed in signed 64 bits so that an overrun goes negative and is then raised to 0: a bound
  // of 60 after 75 seconds gives -15, shown as 0.
  const std::int64_t left = static_cast<std::int64_t>(boundSeconds) - pvt_secondsSince(pvt_started);
  return qx::String::Format(Text(L"UPDATE_PROGRESS_TIMER"), static_cast<std::int32_t>(std::max<std::int64_t>(left, 0)));
}
