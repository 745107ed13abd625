#include "Torrent/ProgressMeter.h"

#include <gtest/gtest.h>

#include "Config/PreferencesTestSupport.h"
#include "Support/TestTicks.h"

namespace {

using qx::String;

class ProgressMeterTest : public qx::test::PreferencesTest {
 protected:
  qx::test::ManualTicks ticks;
};

TEST_F(ProgressMeterTest, SamplesAmountsSpeedAndTimeLeft) {
  // Each step: advance the clock, report the counts, sample when due; then what the
  // progress bar is given.
  const struct {
    std::uint64_t advanceMs;
    std::uint64_t transferred;
    std::uint64_t done;
    std::uint64_t total;
    bool due;
    std::uint64_t speed;
    const wchar_t* speedText;
    const wchar_t* stats;
    std::int32_t percent;
    const wchar_t* timeLeft;  // with a bound of 60 s
  } steps[] = {
      {0, 0, 0, 10485760, false, 0, L"0.0 KB/s", L"0.0 / 10.0 MB", 0, L"60 s"},
      // 10 MiB in the first second: a tenth of that until ten samples are in.
      {1000, 10485760, 1572864, 10485760, true, 1048576, L"1.0 MB/s", L"1.5 / 10.0 MB", 15, L"59 s"},
      // Within the same whole second nothing is sampled.
      {500, 11534336, 3145728, 10485760, false, 1048576, L"1.0 MB/s", L"3.0 / 10.0 MB", 30, L"59 s"},
      // 1 MiB over the next whole second (the tick second moved on by one).
      {500, 11534336, 3145728, 10485760, true, 1153433, L"1.1 MB/s", L"3.0 / 10.0 MB", 30, L"58 s"},
      // Two seconds without a sample: the bytes are spread over both.
      {2000, 13631488, 10485760, 10485760, true, 1258291, L"1.2 MB/s", L"10.0 / 10.0 MB", 100, L"56 s"},
      // A count that went back (a new phase) is a sample of 0, not a huge one.
      {1000, 0, 0, 10485760, true, 1258291, L"1.2 MB/s", L"0.0 / 10.0 MB", 0, L"55 s"},
      // Past the bound the time left stays 0.
      {120000, 0, 0, 10485760, true, 1258291, L"1.2 MB/s", L"0.0 / 10.0 MB", 0, L"0 s"},
  };
  ProgressMeter meter;
  int index = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << index++);
    ticks.Advance(s.advanceMs);
    meter.SetTotal(s.total);
    meter.SetDone(s.done);
    meter.SetTransferred(s.transferred);
    EXPECT_EQ(meter.IsSampleDue(), s.due);
    if (meter.IsSampleDue()) meter.AddSample();
    EXPECT_EQ(meter.GetSpeed(), s.speed);
    EXPECT_EQ(meter.FormatSpeed(), String(s.speedText));
    EXPECT_EQ(meter.FormatStats(), String(s.stats));
    EXPECT_EQ(meter.GetPercent(), s.percent);
    EXPECT_EQ(meter.FormatTimeLeft(60), String(s.timeLeft));
  }
}

TEST_F(ProgressMeterTest, TenSamplesReachTheTrueRate) {
  ProgressMeter meter;
  for (int second = 1; second <= 10; ++second) {
    ticks.Advance(1000);
    meter.SetTransferred(static_cast<std::uint64_t>(second) * 2097152);
    meter.AddSample();
    EXPECT_EQ(meter.GetSpeed(), static_cast<std::uint64_t>(second) * 2097152 / 10) << second;
  }
  ticks.Advance(1000);
  meter.SetTransferred(11 * 2097152ull);
  meter.AddSample();
  EXPECT_EQ(meter.GetSpeed(), 2097152u);
}

TEST_F(ProgressMeterTest, SpeedTextChangesUnitAtOneMebibyte) {
  const struct {
    std::uint64_t bytesInOneSecond;  // ten times the speed after one sample
    const wchar_t* text;
  } cases[] = {
      {10485760, L"1.0 MB/s"},
      {10485750, L"1024.0 KB/s"},  // 1048575 B/s: 1023.999 KiB/s
      {20480, L"2.0 KB/s"},
      {0, L"0.0 KB/s"},
      {157286400, L"15.0 MB/s"},
  };
  for (const auto& c : cases) {
    ProgressMeter meter;
    ticks.Advance(1000);
    meter.SetTransferred(c.bytesInOneSecond);
    meter.AddSample();
    EXPECT_EQ(meter.FormatSpeed(), String(c.text)) << c.bytesInOneSecond;
  }
}

TEST_F(ProgressMeterTest, PercentOfTheTotal) {
  const struct {
    std::uint64_t done, total;
    std::int32_t percent;
  } cases[] = {
      {1, 3, 33}, {3, 3, 100}, {0, 3, 0}, {2, 3, 66}, {5, 0, 0}, {0, 0, 0}, {1ull << 40, 1ull << 41, 50},
  };
  for (const auto& c : cases) {
    ProgressMeter meter;
    meter.SetTotal(c.total);
    meter.SetDone(c.done);
    EXPECT_EQ(meter.GetPercent(), c.percent) << c.done << "/" << c.total;
  }
}

TEST_F(ProgressMeterTest, TotalsAddUpAndResetClearsAll) {
  ProgressMeter meter;
  meter.AddTotal(1048576);
  meter.AddTotal(2097152);
  meter.SetDone(1048576);
  EXPECT_EQ(meter.FormatStats(), L"1.0 / 3.0 MB");
  ticks.Advance(1000);
  meter.SetTransferred(10485760);
  meter.AddSample();
  ticks.Advance(30000);
  meter.Reset();
  EXPECT_EQ(meter.GetSpeed(), 0u);
  EXPECT_EQ(meter.FormatStats(), L"0.0 / 0.0 MB");
  EXPECT_EQ(meter.FormatTimeLeft(9999), L"9999 s");
  EXPECT_FALSE(meter.IsSampleDue());
  // After a reset the next sample counts from 0 again.
  ticks.Advance(1000);
  meter.SetTransferred(1048576);
  meter.AddSample();
  EXPECT_EQ(meter.GetSpeed(), 104857u);
}

TEST_F(ProgressMeterTest, TextsInThePlayersLanguage) {
  Prefs()->SetLang(L"ru");
  ProgressMeter meter;
  meter.SetTotal(10485760);
  meter.SetDone(5242880);
  EXPECT_EQ(meter.FormatStats(), L"5.0 / 10.0 \u041c\u0411");
  EXPECT_EQ(meter.FormatTimeLeft(60), L"60 \u0441");
  ticks.Advance(1000);
  meter.SetTransferred(20480);
  meter.AddSample();
  EXPECT_EQ(meter.FormatSpeed(), L"2.0 \u041a\u0411/\u0441");
}

}  // namespace
