/*
 * Checks how a window scaling step is read from text, brought into range, turned into a factor and
 * a percentage, and applied to a size. The parsing tests capture the log as well, because text
 * that is not an integer warns while an integer out of range falls back to step 1 silently. The
 * fitting tests keep a fake set of window metrics alive for their whole body, so the monitor size
 * they measure against is fixed.
 */
#include "Config/qxWindowScaling.h"

#include <gtest/gtest.h>

#include "Support/FakeWindowMetrics.h"
#include "Support/LogCapture.h"

namespace {

using namespace qx::utils;

TEST(WindowScalingTest, ParseScale) {
  struct Case {
    const wchar_t* text;
    std::int32_t expected;
    bool warning;
  };
  // Step 0 is accepted as it is, while 6 and -1 are integers outside 0 to 5 and become 1 without a
  // warning. A leading blank is enough to make " 2" count as no integer.
  const Case cases[] = {
      {L"3", 3, false}, {L"0", 0, false}, {L"6", 1, false}, {L"-1", 1, false},
      {L"1.5", 1, true}, {L"abc", 1, true}, {L"", 1, true}, {L" 2", 1, true},
  };
  for (const Case& c : cases) {
    qx::test::LogCapture log;
    EXPECT_EQ(ParseScale(c.text), c.expected) << qx::String(c.text).ToUtf8();
    EXPECT_EQ(log.Count(1, L"Scaling is not integer, scaling resetted to default value"), c.warning ? 1u : 0u);
  }
}

TEST(WindowScalingTest, StepArithmetic) {
  EXPECT_EQ(ScaleSize(800, 2), 1000);
  // 581 * 1.75 is 1016.75, so the fraction is cut off and not rounded up.
  EXPECT_EQ(ScaleSize(581, 4), 1016);
  EXPECT_EQ(ScaleSize(580, 0), 580);
  EXPECT_EQ(GetScalePercent(5), 200);
  EXPECT_EQ(FormatScalePercent(0), L"100%");
  EXPECT_EQ(FormatScalePercent(3), L"150%");
  EXPECT_EQ(ValidScale(0), 1);
  EXPECT_EQ(ValidScale(4), 4);
  EXPECT_EQ(ClampScale(9), 1);
  EXPECT_DOUBLE_EQ(GetScaleFactor(4), 1.75);
}

TEST(WindowScalingTest, FitsTheLargestMonitor) {
  qx::test::FakeWindowMetrics metrics(800, 580, MonitorSize{1920, 1080});
  // At step 5 the height becomes 580 * 2 = 1160, more than 1080. Step 3 gives 1200 x 870, which
  // fits.
  EXPECT_FALSE(FitsLargestMonitor(800, 580, 5));
  EXPECT_TRUE(FitsLargestMonitor(800, 580, 3));
  // A window exactly as large as the area still fits; one pixel more does not.
  EXPECT_TRUE(FitsWorkArea(1920, 1080, 1));
  EXPECT_FALSE(FitsWorkArea(1921, 1080, 0));
}

TEST(WindowScalingTest, EveryStep) {
  const struct {
    std::int32_t step;
    double factor;
    std::int32_t percent;
    const wchar_t* text;
  } steps[] = {
      {0, 1.0, 100, L"100%"}, {1, 1.0, 100, L"100%"}, {2, 1.25, 125, L"125%"},
      {3, 1.5, 150, L"150%"}, {4, 1.75, 175, L"175%"}, {5, 2.0, 200, L"200%"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(GetScaleFactor(s.step), s.factor) << s.step;
    EXPECT_EQ(GetScalePercent(s.step), s.percent) << s.step;
    EXPECT_EQ(FormatScalePercent(s.step), s.text) << s.step;
  }
  for (std::int32_t value : {-1, 6, 100}) EXPECT_EQ(ClampScale(value), 1) << value;
  for (std::int32_t value : {0, 3, 5}) EXPECT_EQ(ClampScale(value), value) << value;
}

TEST(WindowScalingTest, SettingText) {
  qx::test::LogCapture log;
  EXPECT_EQ(ParseScaleSetting(L"4"), WINDOW_SCALING_175);
  EXPECT_EQ(ParseScaleSetting(L"7"), WINDOW_SCALING_100);
  // Checked before the empty text is parsed, so it proves that both 4 and the out-of-range 7 were
  // silent.
  EXPECT_TRUE(log.Empty());
  EXPECT_EQ(ParseScaleSetting(L""), WINDOW_SCALING_100);
  EXPECT_EQ(log.Count(1, L"Scaling is not integer, scaling resetted to default value"), 1u);
}

TEST(WindowScalingTest, NoMonitorFitsNothing) {
  qx::test::FakeWindowMetrics metrics(800, 580, MonitorSize{0, 0});
  EXPECT_FALSE(FitsLargestMonitor(800, 580, 1));
}

}  // namespace
