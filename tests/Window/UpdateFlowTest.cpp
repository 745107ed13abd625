// The update flow's conditions: retry, idle shutdown, the retry period and the
// apply-updates option.
#include "Window/UpdateFlow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Base/ExitCode.h"
#include "Config/PreferencesTestSupport.h"
#include "Config/qxLauncherInfoSingle.h"

namespace {

using qx::String;
using UpdateFlowTest = qx::test::PreferencesTest;

TEST(RetryPeriodTest, GrowsWithinItsBoundsAndNeverBelowTwoSeconds) {
  struct Case {
    std::uint32_t n;
    std::int64_t low;
    std::int64_t high;
  };
  // The bounds match e to the power of n, less or more a fifth, cut to whole seconds: for 3 that
  // is 20.09, so 16.07 to 24.10, or 16 to 24. For 0 the span of 0.8 to 1.2 lies below the floor,
  // so both bounds are 2.
  const Case cases[] = {{0, 2, 2},       {1, 2, 3},         {2, 5, 8},           {3, 16, 24},
                        {4, 43, 65},     {5, 118, 178},     {6, 322, 484},       {7, 877, 1315},
                        {8, 2384, 3577}};
  for (const Case& c : cases) {
    // The period differs from draw to draw, so one draw would prove little.
    for (int draw = 0; draw < 200; ++draw) {
      const std::int64_t period = GetRetryPeriod(c.n);
      ASSERT_GE(period, c.low) << c.n;
      ASSERT_LE(period, c.high) << c.n;
    }
  }
}

TEST_F(UpdateFlowTest, RetryAndIdleShutdownFollowTheChainTheSettingAndTheStopReason) {
  struct Case {
    bool chainComplete;
    qx::utils::AUTO_UPDATE_TYPE autoUpdate;
    std::uint32_t reason;
    bool retry;
    bool idle;
    // A background run closes itself also with the automatic update disabled.
    bool idleInBackground;
  };
  // A stop reason forbids everything. Without one, retry needs an incomplete chain and ignores the
  // setting, while the idle shutdown ignores the chain and, outside a background run, needs the
  // automatic update not to be disabled.
  const Case cases[] = {
      {false, qx::utils::AUTO_UPDATE_INSTALL, UPDATE_STOP_REASON_NONE, true, true, true},
      {false, qx::utils::AUTO_UPDATE_INSTALL, UPDATE_STOP_REASON_PAUSED, false, false, false},
      {false, qx::utils::AUTO_UPDATE_INSTALL, UPDATE_STOP_REASON_CLIENT_STARTED, false, false, false},
      {true, qx::utils::AUTO_UPDATE_INSTALL, UPDATE_STOP_REASON_NONE, false, true, true},
      {false, qx::utils::AUTO_UPDATE_DISABLED, UPDATE_STOP_REASON_NONE, true, false, true},
      {false, qx::utils::AUTO_UPDATE_DISABLED, UPDATE_STOP_REASON_PAUSED, false, false, false},
      {false, qx::utils::AUTO_UPDATE_CHECK, UPDATE_STOP_REASON_NONE, true, true, true},
  };
  for (const Case& c : cases) {
    {
      // The preferences are let go before the conditions are asked, which read them too.
      auto info = Prefs();
      qx::Content& content = info->GetChainsConfig();
      content.ResetProcessing();
      // Every part gets the row's value, so nothing stays from the row before.
      for (const String& part : content.GetChainParts()) content.SetPartCompleted(part, c.chainComplete);
      info->SetAutoUpdateType(c.autoUpdate);
    }
    EXPECT_EQ(IsRetryAllowed(c.reason), c.retry) << c.chainComplete << " " << c.autoUpdate << " " << c.reason;
    EXPECT_EQ(IsIdleShutdownAllowed(c.reason, LAUNCHER_MODE_NORMAL), c.idle)
        << c.chainComplete << " " << c.autoUpdate << " " << c.reason;
    EXPECT_EQ(IsIdleShutdownAllowed(c.reason, LAUNCHER_MODE_BACKGROUND), c.idleInBackground)
        << c.chainComplete << " " << c.autoUpdate << " " << c.reason;
  }
}

TEST_F(UpdateFlowTest, TheApplyUpdatesOptionIsSetClearedAndSavedUnderOneHold) {
  // The second argument decides about saving: with false the flag is set in memory and no file
  // appears.
  SetApplyUpdatesOption(true, false);
  EXPECT_TRUE(Prefs()->GetOptions().HasFlags(OPTION_APPLY_UPDATES));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "altv_launcher.cfg"));
  SetApplyUpdatesOption(true, true);
  EXPECT_NE(dir.ReadFile("altv_launcher.cfg").find("apply_updates"), std::string::npos);
  SetApplyUpdatesOption(false, true);
  EXPECT_FALSE(Prefs()->GetOptions().HasFlags(OPTION_APPLY_UPDATES));
  // Clearing must reach the file too, or the option would return with the next read.
  EXPECT_EQ(dir.ReadFile("altv_launcher.cfg").find("apply_updates"), std::string::npos);
}

}  // namespace
