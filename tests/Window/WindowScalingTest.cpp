// The zoom of the main window's page: a step that fits is applied, one that cannot
// be used falls back to 100 %, the zoom list offers the steps that fit the largest
// monitor, and a window larger than the desktop stays on it.
#include "Window/WindowScaling.h"

#include <gtest/gtest.h>

#include "Config/qxWindowScaling.h"
#include "Support/HeadlessWindows.h"

namespace {

using qx::platform::Rect;
using Call = qx::platform::HeadlessHtmlView::Call;

class WindowScalingTest : public qx::test::HeadlessWindowTest {
 protected:
  void SetUp() override {
    MakeWindow(false);
    CompletePage(L"800px", L"580px");
  }
  std::vector<std::wstring> ScalingsToldToThePage() {
    std::vector<std::wstring> scales;
    for (const Call& call : View().CallsOf(L"setWindowScaling")) scales.push_back(call.args[0]);
    return scales;
  }
};

TEST_F(WindowScalingTest, AScaleThatFitsZoomsAndSizesTheWindow) {
  services->windowScaling = 2;
  EXPECT_TRUE(window->ApplyWindowScaling());
  Pump();
  EXPECT_DOUBLE_EQ(View().GetZoom(), 1.25);
  EXPECT_EQ(Frame().GetRect(), (Rect{460, 177, 1000, 725}));
  EXPECT_EQ(ScalingsToldToThePage(), (std::vector<std::wstring>{L"2"}));
}

TEST_F(WindowScalingTest, FallsBackToOneWhenTheScaleCannotBeUsed) {
  struct Case {
    std::int32_t displayScaling;
    std::int32_t windowScaling;
    bool zoomAccepted;
    bool result;
  };
  const Case cases[] = {
      {0, 3, true, false},  // zooming not allowed
      {1, 5, true, true},   // 1600 x 1160 does not fit 1920 x 1080
      {1, 3, false, false}, // the page engine refuses the zoom
      {1, 0, true, true},   // the default counts as 1
  };
  for (const Case& c : cases) {
    services->displayScaling = c.displayScaling;
    services->windowScaling = c.windowScaling;
    View().SetZoomAccepted(c.zoomAccepted);
    View().ClearCalls();
    EXPECT_EQ(window->ApplyWindowScaling(), c.result) << c.windowScaling;
    Pump();
    EXPECT_EQ(qx::utils::ValidScale(services->windowScaling), 1) << c.windowScaling;
    EXPECT_EQ(ScalingsToldToThePage(), (std::vector<std::wstring>{L"1"}));
  }
}

TEST_F(WindowScalingTest, ZoomListOffersTheScalesThatFit) {
  // Two monitors of equal area: the first one decides.
  System().SetMonitors({Rect{0, 0, 1024, 768}, Rect{1024, 0, 1100, 900}, Rect{0, 768, 900, 1100}});
  EXPECT_EQ(window->GetLargestMonitorRect().width, 1100);
  window->InitWindowScalingOptions();
  Pump();
  const auto lists = View().CallsOf(L"initWindowScalingOptions");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].args[0],
            L"{\"zoomlist\":{\"1\":{\"enabled\":\"true\",\"label\":\"100%\"},"
            L"\"2\":{\"enabled\":\"true\",\"label\":\"125%\"},"
            L"\"3\":{\"enabled\":\"false\",\"label\":\"150%\"},"
            L"\"4\":{\"enabled\":\"false\",\"label\":\"175%\"},"
            L"\"5\":{\"enabled\":\"false\",\"label\":\"200%\"}}}");
  services->displayScaling = 0;
  View().ClearCalls();
  window->InitWindowScalingOptions();
  EXPECT_TRUE(View().CallsOf(L"initWindowScalingOptions").empty());
}

TEST_F(WindowScalingTest, AWindowLargerThanTheDesktopKeepsItsTopRightCornerOnIt) {
  System().SetMonitors({Rect{0, 0, 700, 500}});
  window->ApplyWindowScaling();
  EXPECT_EQ(Frame().GetRect().x, 700 - 800);
  EXPECT_EQ(Frame().GetRect().y, 0);
}

}  // namespace
