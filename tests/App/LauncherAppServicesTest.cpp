/*
 * Runs the same window scaling steps through the base window services and the application's own,
 * expecting one result from both: steps 0 to 5 are stored as given, and a step outside them
 * becomes 1, not the nearest end, so 100 gives 1 and not 5.
 */
#include "App/LauncherAppServices.h"

#include <gtest/gtest.h>

#include <memory>

#include "Config/PreferencesTestSupport.h"
#include "Config/qxLauncherInfoSingle.h"

namespace {

using qx::utils::LauncherInfoSingle;

using LauncherAppServicesTest = qx::test::PreferencesTest;

TEST_F(LauncherAppServicesTest, TheWindowScalingIsClampedAsTheWindowsServicesDo) {
  struct Case {
    std::int32_t step;
    std::int32_t stored;
  };
  const Case cases[] = {{-1, 1}, {6, 1}, {100, 1}, {0, 0}, {3, 3}, {5, 5}};
  LauncherWndServices window;
  LauncherAppServices app;
  for (LauncherWndServices* services : {&window, static_cast<LauncherWndServices*>(&app)}) {
    for (const Case& c : cases) {
      // Each step starts from the same stored value, so that no case passes on what the one before
      // it left.
      LauncherInfoSingle::GetLocked()->SetWindowScaling(WINDOW_SCALING_200);
      services->SetWindowScaling(c.step);
      EXPECT_EQ(LauncherInfoSingle::GetLocked()->GetWindowScaling(), c.stored) << c.step;
      EXPECT_EQ(services->GetWindowScaling(), c.stored) << c.step;
    }
  }
}

}  // namespace
