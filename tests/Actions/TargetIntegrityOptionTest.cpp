// The integrity request of one game part in the preferences' option set.
#include <gtest/gtest.h>

#include "Actions/Run/TargetIntegrityOption.h"
#include "Actions/Run/UpdateContext.h"
#include "Config/PreferencesTestSupport.h"

namespace {

class TargetIntegrityOptionTest : public qx::test::OwnPreferencesTest {
 protected:
  // The run's writer, saving to the preferences file of the test's folder.
  PreferencesWriter Writer() { return UpdateContext::FromPreferences(preferences.Ref(), Paths()).Writer(); }

};

TEST_F(TargetIntegrityOptionTest, AddsAndRemovesTheRequestOfAnIntegrityPart) {
  // An added request is the caller's to report as asked for by the program.
  EXPECT_TRUE(SetTargetIntegrityOption(Writer(), L"client", true, false));
  EXPECT_TRUE(Prefs()->GetOptions().HasTarget(L"integrity_client"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "altv_launcher.cfg"));

  EXPECT_FALSE(SetTargetIntegrityOption(Writer(), L"client", false, true));  // a removal reports nothing
  EXPECT_FALSE(Prefs()->GetOptions().HasTarget(L"integrity_client"));
  EXPECT_NE(dir.ReadFile("altv_launcher.cfg").find("<options>default</options>"), std::string::npos);
}

TEST_F(TargetIntegrityOptionTest, OtherPartsChangeNothing) {
  for (const wchar_t* part : {L"launcher", L"content", L"nothing", L""}) {
    EXPECT_FALSE(SetTargetIntegrityOption(Writer(), part, true, true)) << qx::String(part).ToUtf8();
  }
  EXPECT_FALSE(Prefs()->GetOptions().HasTargets());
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
