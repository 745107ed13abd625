// The integrity request of one game part in the preferences' option set.
#include <gtest/gtest.h>

#include <mutex>

#include "Actions/TargetIntegrityOption.h"
#include "Actions/UpdateContext.h"
#include "Config/PreferencesTestSupport.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsManager.h"
#include "Support/StatisticsReset.h"

namespace {

class TargetIntegrityOptionTest : public qx::test::PreferencesTest {
 protected:
  static bool LaunchedManually() { return GetLockedStatisticsUpdateData()->integrity_launched_manually; }
  static void MarkManual() {
    StatisticsCollector& collector = StatisticsCollector::Instance();
    const auto held = StatisticsCollector::Lock();
    collector.SetIntegrityLaunchManual();
  }

  // The run's writer, saving to the preferences file of the test's folder.
  static PreferencesWriter Writer() { return PreferencesWriter(UpdateContext::FromPreferences().preferencesFile); }

  qx::test::ScopedStatistics freshStatistics;
};

TEST_F(TargetIntegrityOptionTest, AddsAndRemovesTheRequestOfAnIntegrityPart) {
  MarkManual();
  SetTargetIntegrityOption(Writer(), L"client", true, false);
  EXPECT_TRUE(Prefs()->GetOptions().HasTarget(L"integrity_client"));
  EXPECT_FALSE(LaunchedManually());  // asked for by the program
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "altv_launcher.cfg"));

  MarkManual();
  SetTargetIntegrityOption(Writer(), L"client", false, true);
  EXPECT_FALSE(Prefs()->GetOptions().HasTarget(L"integrity_client"));
  EXPECT_TRUE(LaunchedManually());  // a removal reports nothing
  EXPECT_NE(dir.ReadFile("altv_launcher.cfg").find("<options>default</options>"), std::string::npos);
}

TEST_F(TargetIntegrityOptionTest, OtherPartsChangeNothing) {
  MarkManual();
  for (const wchar_t* part : {L"launcher", L"content", L"nothing", L""}) {
    SetTargetIntegrityOption(Writer(), part, true, true);
  }
  EXPECT_FALSE(Prefs()->GetOptions().HasTargets());
  EXPECT_TRUE(LaunchedManually());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "altv_launcher.cfg"));
}

TEST_F(TargetIntegrityOptionTest, AFailedSaveLeavesTheRequestsAsTheyWere) {
  SetTargetIntegrityOption(Writer(), L"client", true, false);
  std::filesystem::create_directories(dir.Path() / "altv_launcher.cfg" / "x");  // no file can be written there
  EXPECT_THROW(SetTargetIntegrityOption(Writer(), L"client", true, true), qx::Exception);
  // The request made before the failed save is still there.
  EXPECT_TRUE(Prefs()->GetOptions().HasTarget(L"integrity_client"));

  SetTargetIntegrityOption(Writer(), L"client", false, false);
  EXPECT_THROW(SetTargetIntegrityOption(Writer(), L"client", true, true), qx::Exception);
  EXPECT_FALSE(Prefs()->GetOptions().HasTarget(L"integrity_client"));
}

}  // namespace
