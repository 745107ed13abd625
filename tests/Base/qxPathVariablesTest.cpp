/*
 * Covers the store of named path values: how Init derives them from a folder and a file name, how
 * lookup and replacement work, and how Expand puts them into text. All tests share the one
 * instance, so the fixture empties it around each of them.
 */
#include "Base/qxPathVariables.h"

#include <gtest/gtest.h>

#include "Platform/System.h"

namespace {

using qx::String;
using qx::utils::PathVariables;

class PathVariablesTest : public ::testing::Test {
 protected:
  // Clearing on both sides keeps values from other tests out of this one, and this one's values
  // out of later tests.
  void SetUp() override { store().Clear(); }
  void TearDown() override { store().Clear(); }
  static PathVariables& store() { return PathVariables::Instance(); }
};

TEST_F(PathVariablesTest, InitDerivesEveryName) {
  // The folder's trailing slash is dropped before names are joined to it. The extension is
  // replaced for the .cfg and .log names, and the log file's path entry holds the bare name
  // without the folder.
  store().Init(L"/opt/games/altv/", L"AltvLauncher.exe");
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } expected[] = {
      {L"LAUNCHER_FILE", L"AltvLauncher.exe"},
      {L"LAUNCHER_FILE_NO_EXT", L"AltvLauncher"},
      {L"WORKING_DIR", L"/opt/games/altv"},
      {L"WORKING_DIR_UNC", L"/opt/games/altv"},
      {L"LAUNCHER_INFO_FILE", L"AltvLauncher.cfg"},
      {L"LAUNCHER_INFO_FILE_PATH", L"/opt/games/altv/AltvLauncher.cfg"},
      {L"LOG_PATH", L"/opt/games/altv/logs"},
      {L"LAUNCHER_LOG_FILE", L"AltvLauncher.log"},
      {L"LAUNCHER_LOG_FILE_PATH", L"AltvLauncher.log"},
      {L"CLIENT_FILE_PATH", L"/opt/games/altv/altivane"},
      {L"CLIENT_FILE", L"altivane"},
      {L"ZIP_DLL_FILE_PATH", L"/opt/games/altv/7z.so"},
      {L"ZIP_DLL_FILE", L"7z.so"},
      {L"PATCH_PATH", L"/opt/games/altv/Updates"},
      {L"PATCH_WORK_PATH", L"/opt/games/altv/UpdatesData"},
      {L"LAUNCHER_TRAY_FILE_PATH", L"/opt/games/altv/QuorvexGameUpdater"},
      {L"LAUNCHER_TRAY_FILE", L"QuorvexGameUpdater"},
  };
  for (const auto& e : expected) {
    // Stops at a missing name before the comparison, and tells which one it was.
    ASSERT_NE(store().Get(e.name), nullptr) << e.name;
    EXPECT_STREQ(store().Get(e.name), e.value) << e.name;
  }
  EXPECT_STREQ(store().GetPatchWorkPath(), L"/opt/games/altv/UpdatesData");
}

TEST_F(PathVariablesTest, InitTrimsFolderAndKeepsNamesWithoutDots) {
  // Both the long-path prefix and the closing backslash are removed. A file name without a dot is
  // kept whole.
  store().Init(L"\\\\?\\C:\\Games\\", L"launcher");
  EXPECT_STREQ(store().GetWorkingDir(), L"C:\\Games");
  EXPECT_STREQ(store().GetLauncherFileNoExt(), L"launcher");
  // A share loses its two leading backslashes, and only the last extension is cut: a.b.exe gives
  // a.b.
  store().Init(L"\\\\server\\share", L"a.b.exe");
  EXPECT_STREQ(store().GetWorkingDir(), L"server\\share");
  EXPECT_STREQ(store().GetLauncherFileNoExt(), L"a.b");
}

TEST_F(PathVariablesTest, GetIsExactAndSetReplaces) {
  // A name that was never set gives null, which differs from a name set to null: that one is
  // stored as empty text.
  EXPECT_EQ(store().Get(L"WORKING_DIR"), nullptr);
  store().SetWorkingDir(L"/a");
  EXPECT_EQ(store().Get(L"working_dir"), nullptr);
  store().SetWorkingDir(L"/b");
  EXPECT_STREQ(store().GetWorkingDir(), L"/b");
  store().Set(L"EMPTY", nullptr);
  EXPECT_STREQ(store().Get(L"EMPTY"), L"");
}

TEST_F(PathVariablesTest, Expand) {
  store().SetWorkingDir(L"/games");
  // Expansion is all or nothing: an empty input, an unknown name, an unpaired marker or an empty
  // name between markers returns false and leaves the output as it was. A doubled marker is
  // therefore no escape for a percent sign.
  const struct {
    const wchar_t* input;
    bool ok;
    const wchar_t* output;
  } cases[] = {
      {L"plain text", true, L"plain text"},
      {L"%WORKING_DIR%/logs", true, L"/games/logs"},
      {L"a %WORKING_DIR% b %WORKING_DIR%", true, L"a /games b /games"},
      {L"", false, L"untouched"},
      {L"%UNKNOWN%", false, L"untouched"},
      {L"50%", false, L"untouched"},
      {L"%%", false, L"untouched"},
  };
  for (const auto& c : cases) {
    String out = L"untouched";
    EXPECT_EQ(store().Expand(c.input, out, L"%"), c.ok) << c.input;
    EXPECT_EQ(out, c.output) << c.input;
  }
  String out = L"untouched";
  EXPECT_FALSE(store().Expand(nullptr, out, L"%"));
}

TEST_F(PathVariablesTest, InitFromTheRunningProgram) {
  store().InitFromExecutable();
  const String exe = qx::platform::GetExecutablePath();
  // Folder, slash and file name must join back to the full path, so nothing is lost in the split.
  EXPECT_EQ(String(store().GetWorkingDir()) + L"/" + store().GetLauncherFile(), exe);
  // Ties the test to the name of its own binary; renaming that target means changing this text.
  EXPECT_STREQ(store().GetLauncherFile(), L"qx_tests_base");
}

}  // namespace
