// The page commands on the headless window: the dispatcher (every command to its
// handler, the rest dropped, a failing handler logged), the commands that are the
// window's own (closing, minimizing, dragging) and the options dialog's values as
// the options command receives them. Commands arrive as the page posts them,
// through the view and the launcher's command table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/ExitCode.h"
#include "Config/PreferencesTestSupport.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Support/HeadlessWindows.h"
#include "Window/LauncherPostCmdCreator.h"
#include "Window/PageCommandFixture.h"
#include "Window/PageOptions.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::String;
using qx::platform::HeadlessHtmlView;
using Call = HeadlessHtmlView::Call;

constexpr const wchar_t* kPageCommandUrl = L"res://altv_launcher/htm/altv/html/localized/en/irv_launcher:";

class PageCommandsTest : public qx::test::PageCommandFixture {};

TEST_F(PageCommandsTest, CommandsReachTheirHandlersAndOthersAreDropped) {
  // The plus sign in the form body decodes to a blank, hence "safe mode" below. The play is only
  // recorded, as realPlay is not set here.
  Send("cmd=PCMD_ON_PLAY&launch_options=safe+mode");
  ASSERT_EQ(services->plays.size(), 1u);
  EXPECT_STREQ(services->plays[0].GetValue(L"launch_options"), L"safe mode");
  EXPECT_EQ(services->plays[0].index, PCMD_ON_PLAY);

  // Not in the table, in the wrong case, or no command at all: nothing happens.
  for (const char* body : {"cmd=PCMD_ON_CHANGE_LANG&lang=de", "cmd=PCMD_ON_CHANGE_CONTENT&content=hd",
                           "cmd=pcmd_on_exit_yes", "cmd=", "", "lang=de"}) {
    Send(body);
    // The lower-case exit command would close the window if command names were matched without
    // regard to case.
    EXPECT_TRUE(window->IsWindow()) << body;
  }
  EXPECT_EQ(services->plays.size(), 1u);
  // Calls() leaves out the acknowledgements, so an empty list means that the page was told nothing
  // else.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(PageCommandsTest, AFailingHandlerIsLoggedAndTheWindowGoesOn) {
  // The fake records the play before it throws, so the count of one below shows that the handler
  // was reached and not tried again.
  services->throwOnPlay = true;
  Send("cmd=PCMD_ON_PLAY");
  EXPECT_EQ(services->plays.size(), 1u);
  EXPECT_EQ(log.Count(2, L"Page command PCMD_ON_PLAY failed: unexpected error: Inner error!"), 1u);
  EXPECT_TRUE(window->IsWindow());
}

TEST_F(PageCommandsTest, ExitClosesAtOnceOutsideInstallMode) {
  const auto update = StartUpdate();
  // The frame is fetched while the window is still open, because it is asked about its destruction
  // after the close.
  qx::platform::HeadlessFrameWindow& frame = Frame();
  Send("cmd=PCMD_ON_EXIT");
  EXPECT_TRUE(frame.IsDestroyed());
  // The exit code is one word that holds a reason and a mode, so it is taken apart before they are
  // compared.
  const ExitCode code = ExitCode::FromWord(services->exitCode);
  EXPECT_EQ(code.GetReason(), EXIT_REASON_USER_CLOSED);
  EXPECT_EQ(code.GetMode(), 0u);
  EXPECT_TRUE(code.IsValid());
  EXPECT_TRUE(update->deleted);  // stopped before the window closed
  EXPECT_EQ(log.Count(0, L"User requested to close the application"), 1u);
}

// In install mode the first command only makes the page ask, with the localized title and warning.
// The window stays until the page answers with PCMD_ON_EXIT_YES, which closes without asking
// again.
TEST_F(PageCommandsTest, ExitAsksThePageInInstallModeAndYesCloses) {
  Prefs()->SetInstallModeEnabled(true);
  Send("cmd=PCMD_ON_EXIT");
  EXPECT_TRUE(window->IsWindow());
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"OnWindowClose",
                                                {LocalizedText(L"ALTV_APP_TITLE"), LocalizedText(L"APP_WARNING_CLOSE")}}}));
  qx::platform::HeadlessFrameWindow& frame = Frame();
  Send("cmd=PCMD_ON_EXIT_YES");
  EXPECT_TRUE(frame.IsDestroyed());
  EXPECT_EQ(ExitCode::FromWord(services->exitCode).GetReason(), EXIT_REASON_USER_CLOSED);
}

TEST_F(PageCommandsTest, ThePostedCloseStopsTheUpdateAndKeepsThePostedWord) {
  const auto update = StartUpdate();
  // The caller supplies the whole exit word here, and it must come out unchanged. The page's exit
  // command instead leads to a word with the reason "user closed".
  PostCloseLauncher(0x01000105u);
  Pump();
  EXPECT_TRUE(update->deleted);
  EXPECT_EQ(services->exitCode, 0x01000105u);
  EXPECT_FALSE(window->IsWindow());
}

TEST_F(PageCommandsTest, MinimizeAndDrag) {
  Send("cmd=PCMD_ON_MINIMIZE");
  EXPECT_TRUE(Frame().IsMinimized());
  // The cursor is placed far from the coordinates posted next, and the drag must begin all the
  // same.
  Frame().SetCursorPos({30, 10});
  Send("cmd=PCMD_ON_STARTDRAG&x=999&y=999");
  EXPECT_TRUE(Frame().HasMouseCapture());
}

TEST_F(PageCommandsTest, OptionsReachTheOptionsChangeChecked) {
  // The language is accepted only if it is among the supported ones, so "de" has to be listed
  // before the post.
  Prefs()->GetSupportedLangs() = {L"en", L"de"};
  Send("cmd=PCMD_ON_CHANGE_OPTIONS&seeding_mode=ENABLE&torrent_port=7000&content=hd&lang=de"
       "&downloading_speed_limit=102400&window_scaling_percent=3&auto_update_type=ENABLE");
  ASSERT_EQ(services->optionChanges.size(), 1u);
  const PageOptions& o = services->optionChanges[0];
  // The same word gives different numbers: ENABLE is 1 for seeding but 2 for the automatic update.
  EXPECT_EQ(o.seedingMode, 1);
  EXPECT_EQ(o.torrentPort, 7000);
  EXPECT_EQ(o.content, String(L"hd"));
  EXPECT_EQ(o.lang, String(L"de"));
  EXPECT_EQ(o.downloadingSpeedLimit, 102400u);
  EXPECT_EQ(o.windowScaling, 3);
  EXPECT_EQ(o.autoUpdateType, 2);
}

// One posted body with the options that should be read from it. An empty optional in expected
// means that the field was missing or refused.
struct OptionsCase {
  const char* name;
  std::string fields;
  PageOptions expected;
  std::size_t logLines;  // fields ignored
};

// GoogleTest finds this function through the type's namespace and prints the case's name in place
// of its raw bytes.
void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

// Needs no window: the command is built straight from the form text and handed to the reader.
class PageOptionsTest : public qx::test::PreferencesTest, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(PageOptionsTest, BadFieldsAreLeftOutAndLogged) {
  const OptionsCase& c = GetParam();
  // "xx" is put on the list on purpose. It is still refused, which shows that being listed is not
  // enough, while "ru" is refused for not being listed.
  Prefs()->GetSupportedLangs() = {L"en", L"de", L"xx"};
  QXLauncherWnd::LauncherPostCmdCreator creator;
  // The creator returns a plain pointer that the caller has to delete, so it goes straight into a
  // unique_ptr. The cases' text has no cmd field, and reading the options does not need one.
  const std::unique_ptr<qx::http::PostCmd> command(creator.CreatePostCmd(kPageCommandUrl, c.fields));
  // Cleared after the command is built, so that only lines from reading the options are counted.
  log.Clear();
  const PageOptions options =
      PageOptions::Read(*command, [](const String& code) { return IsLauncherLanguage(code); });
  EXPECT_EQ(options.downloadingSpeedLimit, c.expected.downloadingSpeedLimit);
  EXPECT_EQ(options.windowScaling, c.expected.windowScaling);
  EXPECT_EQ(options.torrentPort, c.expected.torrentPort);
  EXPECT_EQ(options.lang, c.expected.lang);
  EXPECT_EQ(options.content, c.expected.content);
  EXPECT_EQ(options.seedingMode, c.expected.seedingMode);
  EXPECT_EQ(options.autoUpdateType, c.expected.autoUpdateType);
  EXPECT_EQ(log.Count(1, L"is not valid and is ignored"), c.logLines);
}

// Seeding and the automatic update are plain numbers here because the reader always gives them a
// value: without ENABLE they are 0 and 1, and no line is logged for them.
PageOptions Expect(std::optional<std::uint32_t> speed, std::optional<std::int32_t> scale,
                   std::optional<std::int32_t> port, std::optional<String> lang, std::optional<String> content,
                   std::int32_t seeding = 0, std::int32_t autoUpdate = 1) {
  PageOptions o;
  o.downloadingSpeedLimit = speed;
  o.windowScaling = scale;
  o.torrentPort = port;
  o.lang = std::move(lang);
  o.content = std::move(content);
  o.seedingMode = seeding;
  o.autoUpdateType = autoUpdate;
  return o;
}

// A log line is due for each of speed, scaling, port and language that is missing or bad, so
// "PortZero" expects three: the port, and the absent speed and scaling. Accepted are scalings 0 to
// 5 and ports 1 to 65535. A speed of 0 is valid, 1023 is too small, and the highest is 1023998976,
// which is 999999 times 1024. Signs, blanks and fractions are refused; a plus sign in the body
// arrives as a blank. Content that is missing or "undefined" is left out without a line.
INSTANTIATE_TEST_SUITE_P(
    Fields, PageOptionsTest,
    ::testing::Values(
        OptionsCase{"AllGood",
                    "downloading_speed_limit=0&window_scaling_percent=0&torrent_port=1&lang=en&content=sd"
                    "&seeding_mode=ENABLE&auto_update_type=ENABLE",
                    Expect(0u, 0, 1, String(L"en"), String(L"sd"), 1, 2), 0},
        OptionsCase{"Limits", "downloading_speed_limit=1023998976&window_scaling_percent=5&torrent_port=65535&lang=de",
                    Expect(1023998976u, 5, 65535, String(L"de"), std::nullopt), 0},
        OptionsCase{"Missing", "", Expect(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), 4},
        OptionsCase{"OutOfRange",
                    "downloading_speed_limit=1023998977&window_scaling_percent=6&torrent_port=65536&lang=de",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"de"), std::nullopt), 3},
        OptionsCase{"PortZero", "torrent_port=0&lang=en", Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt), 3},
        OptionsCase{"NotNumbers",
                    "downloading_speed_limit=-1&window_scaling_percent=1.5&torrent_port=+7000&lang=en",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt), 3},
        OptionsCase{"Blanks", "downloading_speed_limit=+100&window_scaling_percent=1+&torrent_port=70%2000&lang=en",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt), 3},
        OptionsCase{"SpeedBelowOneKilobyte", "downloading_speed_limit=1023&lang=en",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt), 3},
        OptionsCase{"Huge", "downloading_speed_limit=99999999999999999999999&lang=en",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt), 3},
        OptionsCase{"LanguageTheLauncherHasNot", "lang=xx&content=undefined",
                    Expect(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), 4},
        OptionsCase{"LanguageNotOffered", "lang=ru",
                    Expect(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), 4},
        OptionsCase{"EnableInOtherCaseIsOff", "seeding_mode=enable&auto_update_type=Enable&lang=en",
                    Expect(std::nullopt, std::nullopt, std::nullopt, String(L"en"), std::nullopt, 0, 1), 3}));

// The page waits for the acknowledgement before it posts again, so even an unknown command must be
// answered, or the page would stop sending. Only the two posts count; the GET request gets no
// answer.
TEST_F(PageCommandsTest, EveryPostedCommandIsAcknowledgedSoThePageSendsTheNext) {
  Send("cmd=PCMD_ON_MINIMIZE");
  Send("cmd=NO_SUCH_COMMAND");
  View().SimulateRequest(kPageCommandUrl, "GET", "");
  Pump();
  std::size_t acks = 0;
  // The view's full list is read here because the fixture's Calls() removes exactly these
  // acknowledgements.
  for (const Call& call : View().Calls()) acks += call.name == L"cmdArrived" ? 1 : 0;
  EXPECT_EQ(acks, 2u);
}

}  // namespace
