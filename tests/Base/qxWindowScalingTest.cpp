/*
 * Checks how a scaling step becomes a factor, a percentage, a pixel size and finally a window
 * change. The pure step functions come first, then the parsing of text, then the monitor check
 * against fake metrics. The last tests hand a fake frame to SetHtmlViewScaling, which may resize
 * and centre the window only once the zoom has answered with the percentage asked for.
 */
#include "Base/qxWindowScaling.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Support/FakeWindowMetrics.h"
#include "Support/LogCapture.h"

namespace {

using qx::String;
using namespace qx::utils;

constexpr const wchar_t* kNotInteger = L"Scaling is not integer, scaling resetted to default value";

// Steps 0 and 1 both mean 100%; from 1 on each step adds a quarter, so step 4 gives 1 + 3 * 0.25 =
// 1.75.
TEST(WindowScalingTest, StepArithmetic) {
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
  EXPECT_EQ(ValidScale(0), 1);
  EXPECT_EQ(ValidScale(4), 4);
  EXPECT_EQ(ScaleSize(800, 2), 1000);
  EXPECT_EQ(ScaleSize(581, 4), 1016);  // 1016.75 rounded down
  EXPECT_EQ(ScaleSize(580, 0), 580);
  // A step out of range falls back to 1, not to the nearest end: 6 becomes 1, not 5. Zero stays 0
  // here, while ValidScale turns it into 1.
  for (std::int32_t value : {-1, 6, 100}) EXPECT_EQ(ClampScale(value), 1) << value;
  for (std::int32_t value : {0, 3, 5}) EXPECT_EQ(ClampScale(value), value) << value;
}

// An integer out of range, such as 6, becomes 1 silently; text that is not wholly an integer, such
// as 3x, also becomes 1 but logs a warning.
TEST(WindowScalingTest, ParseScale) {
  const struct {
    const wchar_t* text;
    std::int32_t step;
    bool warning;
  } cases[] = {
      {L"3", 3, false}, {L"0", 0, false}, {L"5", 5, false},   {L"6", 1, false},  {L"-1", 1, false},
      {L"1.5", 1, true}, {L"abc", 1, true}, {L"", 1, true}, {L"3x", 1, true},
  };
  for (const auto& c : cases) {
    qx::test::LogCapture log;
    EXPECT_EQ(ParseScale(c.text), c.step) << String(c.text).ToUtf8();
    EXPECT_EQ(ParseScaleSetting(c.text), static_cast<WINDOW_SCALING>(c.step));
    // Both parsing calls warn once, hence two; a new capture for each case keeps earlier warnings
    // out.
    EXPECT_EQ(log.Count(1, kNotInteger), c.warning ? 2u : 0u) << String(c.text).ToUtf8();
  }
}

TEST(WindowScalingTest, FitsLargestMonitorUsesTheFullRectangle) {
  const qx::test::FakeWindowMetrics metrics(800, 580, {1920, 1080});
  EXPECT_FALSE(FitsLargestMonitor(800, 580, 5));  // needs 1600 x 1160
  EXPECT_TRUE(FitsLargestMonitor(800, 580, 4));   // 1400 x 1015
  EXPECT_TRUE(FitsLargestMonitor(1920, 1080, 1));
  EXPECT_FALSE(FitsLargestMonitor(1921, 1080, 0));
}

TEST(WindowScalingTest, NoMonitorFitsNothing) {
  const qx::test::FakeWindowMetrics metrics(800, 580, {0, 0});
  EXPECT_FALSE(FitsLargestMonitor(800, 580, 1));
}

class FakeFrame : public ScalableWindow {
 public:
  bool HasHtmlView() const override { return htmlView; }
  std::optional<std::int32_t> ExecOpticalZoom(std::int32_t percent) override {
    zooms.push_back(percent);
    return answer ? std::optional<std::int32_t>(*answer < 0 ? percent : *answer) : std::nullopt;
  }
  void Resize(std::int32_t width, std::int32_t height) override { sizes.push_back({width, height}); }
  void Center() override { ++centred; }

  bool htmlView = true;
  std::optional<std::int32_t> answer = -1;  // -1: applies what it is asked
  std::vector<std::int32_t> zooms;
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
  int centred = 0;
};

TEST(WindowScalingTest, SetHtmlViewScalingResizesAfterAnAppliedZoom) {
  const qx::test::FakeWindowMetrics metrics(800, 580, {1920, 1080});
  FakeFrame frame;
  EXPECT_TRUE(IsHtmlZoomSupported());
  ASSERT_TRUE(SetHtmlViewScaling(&frame, 3));
  EXPECT_EQ(frame.zooms, std::vector<std::int32_t>{150});
  // The base size comes from the metrics, as the frame has none: 800 * 1.5 = 1200 and 580 * 1.5 =
  // 870.
  EXPECT_EQ(frame.sizes, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1200, 870}}));
  EXPECT_EQ(frame.centred, 1);
}

TEST(WindowScalingTest, SetHtmlViewScalingLeavesTheWindowWhenTheZoomIsNotApplied) {
  const qx::test::FakeWindowMetrics metrics(800, 580, {1920, 1080});
  // Step 2 asks for 125, so an answer of 100 counts as not applied. Without the HTML view the zoom
  // is not even tried.
  const struct {
    const char* name;
    bool htmlView;
    std::optional<std::int32_t> answer;
    std::size_t zooms;
  } cases[] = {
      {"not the HTML view", false, -1, 0},
      {"no answer", true, std::nullopt, 1},
      {"another zoom", true, 100, 1},
  };
  for (const auto& c : cases) {
    FakeFrame frame;
    frame.htmlView = c.htmlView;
    frame.answer = c.answer;
    EXPECT_FALSE(SetHtmlViewScaling(&frame, 2)) << c.name;
    EXPECT_EQ(frame.zooms.size(), c.zooms) << c.name;
    EXPECT_TRUE(frame.sizes.empty()) << c.name;
    EXPECT_EQ(frame.centred, 0) << c.name;
  }
  EXPECT_FALSE(SetHtmlViewScaling(nullptr, 2));
}

}  // namespace
