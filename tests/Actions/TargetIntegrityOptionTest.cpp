// The integrity request of one game part in the preferences' option set.
#include <gtest/gtest.h>

#include <mutex>

#include "Actions/TargetIntegrityOption.h"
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

  qx::test::ScopedStatistics freshStatistics;
};

TEST_F(TargetIntegrityOptionTest, AddsAndRemovesTheRequestOfAnIntegrityPart) {
  MarkManual();
  SetTargetIntegrityOption(L"client", true, false);
  EXPECT_TRUE(Prefs()->GetOptions().HasTarget(L"integrity_client"));
  EXPECT_FALSE(LaunchedManually());  // asked for by the program
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "altv_launcher.cfg"));

  MarkManual();
  SetTargetIntegrityOption(L"client", false, true);
  EXPECT_FALSE(Prefs()->GetOptions().HasTarget(L"integrity_client"));
  EXPECT_TRUE(LaunchedManually());  // a removal reports nothing
  EXPECT_NE(dir.ReadFile("altv_launcher.cfg").find("<options>default</options>"), std::string::npos);
}

TEST_F(TargetIntegrityOptionTest, OtherPartsChangeNothing) {
  MarkManual();
  for (const wchar_t* part : {L"launcher", L"content", L"nothing", L""}) {
    SetTargetIntegrityOption(part, true, true);
  }
  EXPECT_FALSE(Prefs()->GetOptions().HasTargets());
  EXPECT_TRUE(LaunchedManually());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "altv_launcher.cfg"));
}

}  // namespace
