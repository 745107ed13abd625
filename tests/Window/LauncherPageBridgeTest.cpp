// The page bridge: each page operation calls its page function with its values
// in the page's vocabulary.
#include "Window/LauncherPageBridge.h"

#include <gtest/gtest.h>

#include "Activities/ActivityRunner.h"
#include "Support/HeadlessWindows.h"
#include "Window/PostFunctions.h"

namespace {

using Call = qx::platform::HeadlessHtmlView::Call;

class LauncherPageBridgeTest : public qx::test::HeadlessWindowTest {
 protected:
  void SetUp() override { MakeWindow(); }
};

TEST_F(LauncherPageBridgeTest, OptionsAndListsInThePagesVocabulary) {
  window->SetOptionsSeedingMode(1);
  window->SetOptionsDisplaySeedingMode(0);
  window->SetOptionsTorrentPort(6881);
  // Type 4 has no word on the page, so the call still goes out but with an empty string.
  window->SetOptionsAutoUpdateType(4);
  window->SetUpdateURL(L"http://updates.example/");
  window->SetLaunchCount(12);
  window->InitLaunchTypes(L"{\"launch_types\":\"\"}");
  window->SelectLang(L"de");
  window->InitLangs({L"en", L"de", L"ru"});
  // An empty list is still sent, as one empty argument, rather than being skipped.
  window->InitLangs({});
  // The null text must reach the page as an empty string, so the function still gets both
  // arguments.
  window->SetOpenportsExecutionResult(false, nullptr);
  window->ShowShutdownMsg();
  window->CloseShutdownMsg();
  window->CloseShutdownMsg();  // only while shown
  // Comparing the whole vector checks order and number too, so a call made by the second
  // CloseShutdownMsg would fail here.
  EXPECT_EQ(View().Calls(), (std::vector<Call>{
                                {L"setOptionsSeedingMode", {L"ENABLE"}},
                                {L"setOptionsDisplaySeedingMode", {L"HIDE"}},
                                {L"setOptionsTorrentPort", {L"6881"}},
                                {L"setOptionsAutoUpdateType", {L""}},
                                {L"setUpdateURL", {L"http://updates.example/"}},
                                {L"setLaunchCount", {L"12"}},
                                {L"InitLaunchTypes", {L"{\"launch_types\":\"\"}"}},
                                {L"SelectLang", {L"de"}},
                                {L"InitLangs", {L"en,de,ru"}},
                                {L"InitLangs", {L""}},
                                {L"setOpenportsExecutionResult", {L"FALSE", L""}},
                                {L"ShowShutdownMsg", {}},
                                {L"CloseShutdownMsg", {}},
                            }));
}

TEST_F(LauncherPageBridgeTest, SpeedLimitListInEnglish) {
  window->InitSpeedLimits();
  // Each entry is a label and its limit in bytes per second, with 1 KB as 1024: 128 * 1024 =
  // 131072 and 25 * 1048576 = 26214400. The 0 means no limit.
  EXPECT_EQ(View().Calls(),
            (std::vector<Call>{{L"InitSpeedLimits",
                                {L"Unlimited=0,128 KB/s=131072,256 KB/s=262144,512 KB/s=524288,1 MB/s=1048576,"
                                 L"2 MB/s=2097152,3 MB/s=3145728,5 MB/s=5242880,10 MB/s=10485760,25 MB/s=26214400"}}}));
}

TEST_F(LauncherPageBridgeTest, AutoUpdateControl) {
  services->displayAutoUpdate = 0;
  window->InitAutoUpdateControl();
  // With the control displayed, trayAllowed decides between ENABLED and DISABLED, and only the
  // disabled state carries an explaining text.
  services->displayAutoUpdate = 1;
  services->trayAllowed = true;
  window->InitAutoUpdateControl();
  services->trayAllowed = false;
  window->InitAutoUpdateControl();
  EXPECT_EQ(View().Calls(), (std::vector<Call>{
                                {L"setAutoUpdateControl", {L"NONE", L""}},
                                {L"setAutoUpdateControl", {L"ENABLED", L""}},
                                {L"setAutoUpdateControl", {L"DISABLED", LocalizedText(L"AUTO_UPDATE_NOTALLOWED_WRONG_USER")}},
                            }));
}

TEST_F(LauncherPageBridgeTest, RecoveryButtonIsEnabledOnlyWhileNoUpdateRunsOrWaits) {
  struct Case {
    bool running;
    std::uint32_t stopReason;
    const wchar_t* enabled;
  };
  // Only an idle update with stop reason 0 enables the button. Reasons 1 and 2 disable it although
  // nothing runs.
  const Case cases[] = {{false, 0, L"TRUE"}, {true, 0, L"FALSE"}, {false, 1, L"FALSE"}, {false, 2, L"FALSE"}};
  for (const Case& c : cases) {
    // Removes the update the previous case may have started. Otherwise the running one from the
    // second case would hide whether a stop reason alone disables the button.
    window->DeleteUpdate();
    if (c.running) {
      ASSERT_TRUE(window->AddUpdateActivity()->Start());
    }
    window->SetUpdateStopReason(c.stopReason);
    // Drops whatever the preparation sent to the page, so the comparison below sees the recovery
    // call alone.
    View().ClearCalls();
    window->SetDisplayRecovery();
    // HIDE is the same in all cases; just the second argument follows the update's state.
    EXPECT_EQ(View().Calls(), (std::vector<Call>{{L"setDisplayRecovery", {L"HIDE", c.enabled}}}));
  }
  window->DeleteUpdate();
}

}  // namespace
