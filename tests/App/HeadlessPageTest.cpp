// The launcher page's part in a run without a display: what the page would show
// goes to the log, a box to standard error as well, as text and not as the markup
// the page would lay out.
#include "App/HeadlessPage.h"

#include <gtest/gtest.h>

#include <string>

#include "Actions/Run/PageState.h"
#include "AppWindowTestSupport.h"
#include "Base/qxLog.h"
#include "Window/NativeMessageBox.h"
#include "Window/PostFunctions.h"

namespace {

using qx::String;

// A run without a display: boxes and errors go to standard error too. Put back
// as it was when the test ends, so that no other test prints them.
class HeadlessPageTest : public qx::test::AppWindowTest {
 protected:
  void SetUp() override {
    qx::test::AppWindowTest::SetUp();
    SetMessageBoxesOnConsole(true);
  }
  void TearDown() override {
    qx::SetLogErrorEcho(nullptr);
    SetMessageBoxesOnConsole(false);
    qx::test::AppWindowTest::TearDown();
  }
};

TEST_F(HeadlessPageTest, TheBoxesAndStatusLinesAreTextWithoutMarkup) {
  ASSERT_TRUE(qx::app::CompleteHeadlessPage(*window, L"res://altv_launcher/htm/altv/html/localized/en/launcher.htm"));
  Settle();
  log.Clear();
  ::testing::internal::CaptureStderr();
  PostCriticalError(L"Game client update:",
                    L"Not enough space on disk \"<span class=\"ui-dialog-path\">/g&amp;co</span>\".<BR>1.50 MB required.",
                    0);
  PostSetStatusMsg(L"Update paused<br>&quot;Retry&quot; later", STATUS_TYPE_ERROR, 0);
  Settle();
  const std::string printed = ::testing::internal::GetCapturedStderr();

  // The box's lines as a box without a display shows them.
  const String critical = LocalizedText(L"ERROR_CRITICAL_TITLE");
  const String text = L"Not enough space on disk \"/g&co\".\n1.50 MB required.";
  EXPECT_NE(printed.find(String(L"Game client update:\n" + critical + L"\n" + text + L"\n").ToUtf8()),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find('<'), std::string::npos) << printed;
  // One log line each, without markup.
  std::size_t boxes = 0;
  std::size_t statuses = 0;
  for (const std::wstring& line : log.Texts()) {
    if (line.rfind(L"Page message box (Game client update:): " + critical +
                       L" Not enough space on disk \"/g&co\". 1.50 MB required. ",
                   0) == 0) {
      ++boxes;
    }
    if (line == L"Page status (ERROR): Update paused \"Retry\" later") ++statuses;
    EXPECT_EQ(line.find(L'<'), std::wstring::npos) << String(line).ToUtf8();
    EXPECT_EQ(line.find(L'\n'), std::wstring::npos) << String(line).ToUtf8();
  }
  EXPECT_EQ(boxes, 1u);
  EXPECT_EQ(statuses, 1u);
}

}  // namespace
