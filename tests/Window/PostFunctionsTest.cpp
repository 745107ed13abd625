/*
 * Checks the free functions through which the rest of the launcher, on any thread, talks to the
 * main window. A call only queues messages; Pump then runs them on the test's thread, where the
 * window turns them into page calls, icon changes or messages that the harness records. The tests
 * therefore post first, pump, and then compare what arrived, including its order. Support address,
 * content list, timers and exit code are held by the services object, which a test fills in before
 * posting or reads afterwards. The later tests take the main window or its page away and check
 * what becomes of the posts.
 */
#include "Window/PostFunctions.h"

#include <gtest/gtest.h>

#include <thread>

#include "Base/qxResources.h"
#include "Support/HeadlessWindows.h"
#include "Window/PageVocabulary.h"
#include "Window/RegisteredMessages.h"
#include "Window/TextBlock.h"

namespace {

using qx::String;
using Call = qx::platform::HeadlessHtmlView::Call;
using qx::test::FakeServices;

// Precondition: the resources hold an "icon" entry named after the id, such as "<id>.png", since
// the result is dereferenced directly.
std::string PostedIconBytes(std::uint32_t id) {
  return std::string(*qx::utils::FindResource(L"icon", String::Format(L"%u.png", id)));
}

class PostFunctionsTest : public qx::test::HeadlessWindowTest {
 protected:
  void SetUp() override { MakeWindow(); }
};

// One call fans out into several messages: status, progress, button and icon. The progress is
// reset to "0" with empty texts, so nothing of the broken download stays on the page.
TEST_F(PostFunctionsTest, FailedStateShowsErrorEmptyProgressRetryAndTheFailedIcon) {
  PostFailedState(L"Download failed");
  Pump();
  EXPECT_EQ(PageCalls(), (std::vector<Call>{
                             {L"setStatusMsg", {L"Download failed", L"ERROR"}},
                             {L"setProgress", {L"0", L"", L""}},
                             {L"setProgressButton", {L"RETRY", L"FALSE"}},
                         }));
  EXPECT_EQ(Frame().GetIcon(), PostedIconBytes(APPLICATION_ICON_FAILED));
  EXPECT_EQ(window->GetCurrentIconId(), APPLICATION_ICON_FAILED);
}

TEST_F(PostFunctionsTest, ProgressButtonRefreshesTheContentListFirst) {
  services->contentList = L"{\"content\":{\"active_type\":\"sd1\"}}";
  PostSetProgressButton(PROGRESS_BUTTON_CANCEL, true);
  Pump();
  // The view's own list of calls is compared, so the refresh in front of the button call is part
  // of the check.
  EXPECT_EQ(View().Calls(), (std::vector<Call>{
                                {L"updateContentList", {L"{\"content\":{\"active_type\":\"sd1\"}}"}},
                                {L"setProgressButton", {L"CANCEL", L"TRUE"}},
                            }));
}

// The box text is the title line, the caller's text, the closing message, the footer and the link,
// with <br> between them. The caller's first argument becomes the box title and not part of the
// text.
TEST_F(PostFunctionsTest, CriticalErrorJoinsTheLocalizedLinesAndTheSupportLink) {
  services->supportUrl = L"https://support.example/";
  PostCriticalError(L"Game client", L"Cannot write the file.", 1);
  Pump();
  const String text = LocalizedText(L"ERROR_CRITICAL_TITLE") + L"<br>Cannot write the file.<br>" +
                      LocalizedText(L"ERROR_CRITICAL_MSG") + L"<br>" + LocalizedText(L"ERROR_FOOTER") + L"<br>" +
                      FakeServices::LinkFor(L"https://support.example/");
  EXPECT_EQ(PageCalls(), (std::vector<Call>{{L"ShowMessageBox", {L"Game client", text, L"513"}}}));
}

// An empty text vanishes together with its separator; otherwise two <br> would stand between the
// title line and the footer.
TEST_F(PostFunctionsTest, WarningBoxWithEmptyTextHasOneSeparator) {
  ShowWarningBox(L"Title", L"");
  Pump();
  const String text = LocalizedText(L"WARNING_TITLE") + L"<br>" + LocalizedText(L"ERROR_FOOTER");
  EXPECT_EQ(PageCalls(), (std::vector<Call>{{L"ShowMessageBox", {L"Title", text, L"1025"}}}));
}

// Each of the first three texts that is neither null nor empty is written with a <br> behind it,
// then the tail follows. So "A" with tail "D" gives "A<br>D", and an empty tail leaves the last
// <br> standing.
TEST_F(PostFunctionsTest, ComposedBoxTexts) {
  struct Case {
    const wchar_t* first;
    const wchar_t* second;
    const wchar_t* third;
    const wchar_t* tail;
    std::int32_t link;
    const wchar_t* expected;
  };
  services->supportUrl = L"u";
  const String link = FakeServices::LinkFor(L"u");
  const Case cases[] = {
      {L"A", L"B", L"C", L"D", 0, L"A<br>B<br>C<br>D"},
      {L"A", nullptr, nullptr, L"D", 0, L"A<br>D"},
      {L"", L"", L"C", L"", 0, L"C<br>"},  // a third text and an empty tail end with the separator
      {nullptr, nullptr, nullptr, L"", 0, L""},
      {nullptr, nullptr, nullptr, L"", 2, nullptr},  // the link alone, no leading separator
      {L"A", nullptr, nullptr, L"", 4, L"A<br>"},  // kind 4 asks for no link
  };
  for (const Case& c : cases) {
    // The view keeps its calls across cases, so they are cleared to leave just the box of this
    // case.
    View().ClearCalls();
    ComposeMessageBox(L"T", c.first, c.second, c.third, c.tail, MBF_YESNO | MBF_ICONQUESTION, c.link);
    Pump();
    // A null expectation stands for the link, whose text is known only at run time and cannot be
    // written in the table.
    const String expected = c.expected ? String(c.expected) : link;
    // The flags reach the page as one decimal number: MBF_YESNO | MBF_ICONQUESTION arrives as
    // "260".
    EXPECT_EQ(PageCalls(), (std::vector<Call>{{L"ShowMessageBox", {L"T", expected, L"260"}}})) << String(c.expected).ToUtf8();
  }
}

// A link needs both a kind from 1 to 3 and a support address that is not empty. It is joined to
// the text with <br>, but for an empty text it stands alone, as the first case shows.
TEST_F(PostFunctionsTest, StatusMessageGetsTheSupportLinkOnlyForKindsOneToThree) {
  struct Case {
    const wchar_t* text;
    std::int32_t kind;
    const wchar_t* url;
    String expected;
  };
  const String link = FakeServices::LinkFor(L"https://support.example/");
  const Case cases[] = {
      {L"", 1, L"https://support.example/", link},
      {L"Failed", 3, L"https://support.example/", L"Failed<br>" + link},
      {L"Failed", 0, L"https://support.example/", L"Failed"},
      {L"Failed", 4, L"https://support.example/", L"Failed"},
      {L"Failed", 2, L"", L"Failed"},
  };
  for (const Case& c : cases) {
    services->supportUrl = c.url;
    View().ClearCalls();
    PostSetStatusMsg(c.text, STATUS_TYPE_WARNING, c.kind);
    Pump();
    EXPECT_EQ(PageCalls(), (std::vector<Call>{{L"setStatusMsg", {c.expected, L"WARNING"}}})) << c.kind;
  }
}

// Null texts become empty arguments, so the page function still gets its full number of arguments.
// The trackable box carries an extra id, and the same id hides it again.
TEST_F(PostFunctionsTest, MessageBoxWithNullTextsShowsEmptyTexts) {
  PostShowMessageBox(nullptr, nullptr, MBF_ICONWARNING | MBF_NOCLOSE);
  PostShowTrackableMessageBox(L"Title", L"Text", MBF_OK, L"box_1");
  PostHideTrackableMessageBox(L"box_1");
  Pump();
  EXPECT_EQ(PageCalls(), (std::vector<Call>{
                             {L"ShowMessageBox", {L"", L"", L"5120"}},
                             {L"ShowTrackableMessageBox", {L"Title", L"Text", L"1", L"box_1"}},
                             {L"HideTrackableMessageBox", {L"box_1"}},
                         }));
}

// Disabling makes two page calls, the button first and then the alert; enabling makes only the
// first.
TEST_F(PostFunctionsTest, LaunchButtonStateClosesTheClientAlertOnlyWhenDisabled) {
  PostLaunchButtonState(false);
  PostLaunchButtonState(true);
  Pump();
  EXPECT_EQ(PageCalls(), (std::vector<Call>{
                             {L"setLaunchButtonEnabled", {L"FALSE"}},
                             {L"CloseClientAlertPermanently", {}},
                             {L"setLaunchButtonEnabled", {L"TRUE"}},
                         }));
}

// Some arguments come from the services and not from the caller: the installation id behind the
// dynamic content, and the TRUE of the display recovery. Numbers are passed on as text, except
// that the update type 0 becomes the word DISABLE.
TEST_F(PostFunctionsTest, EveryPageMessageReachesItsPageFunction) {
  services->installationId = L"ID-1";
  services->recoveryShown = true;
  PostSetDynContHtml(L"<div class=\"b-dinamic-background\"></div>");
  PostSetCarousel(L"<div class=\"b-carousel\"></div>");
  PostSetProgressBar(42, L"1.0 / 2.0 MB", L"1.5 MB/s");
  PostCloseClientAlert();
  PostSetOptAutoUpdateType(0);
  PostSetOptDownloadingSpeedLimit(131072);
  PostSetOptWindowScaling(3);
  PostShowRestartMsg();
  PostCloseRestartMsg();
  PostUpdateDisplayRecoveryState();
  PostUpdateContentList();
  Pump();
  EXPECT_EQ(View().Calls(), (std::vector<Call>{
                                {L"setDynamicContent", {L"<div class=\"b-dinamic-background\"></div>", L"ID-1"}},
                                {L"setCarousel", {L"<div class=\"b-carousel\"></div>", L"slides"}},
                                {L"setProgress", {L"42", L"1.0 / 2.0 MB", L"1.5 MB/s"}},
                                {L"CloseClientAlertPermanently", {}},
                                {L"setOptionsAutoUpdateType", {L"DISABLE"}},
                                {L"setOptionsDownloadingSpeedLimit", {L"131072"}},
                                {L"setWindowScaling", {L"3"}},
                                {L"ShowRestartMsg", {}},
                                {L"CloseRestartMsg", {}},
                                {L"setDisplayRecovery", {L"SHOW", L"TRUE"}},
                                {L"updateContentList", {L"{\"content\":{}}"}},
                            }));
}

// The version travels as a pointer to a text block in wParam and the flag in lParam. A null
// version gives wParam 0 and leaves the flag as passed.
TEST_F(PostFunctionsTest, RestartCarriesTheVersionInABlockAndTheFlag) {
  PostRestartLauncher(true, L"7");
  PostRestartLauncher(true, nullptr);
  // The hook sees the block before the unhandled message's block is freed.
  std::vector<String> versions;
  // Setting the hook after the posts is early enough, since they wait in the queue until Pump.
  window->SetMessageHook([&](QXFrameWnd&, const QXMessage& m) {
    if (m.message != QX_ON_RESTART_LAUNCHER_EVT) return;
    // The text is copied here, while the block is alive; the pointer in the recorded message must
    // not be followed later.
    versions.push_back(m.wParam ? String(reinterpret_cast<const wchar_t*>(m.wParam)) : String(L"(none)"));
    received.push_back(m);
  });
  Pump();
  const auto restarts = Received(QX_ON_RESTART_LAUNCHER_EVT);
  ASSERT_EQ(restarts.size(), 2u);
  EXPECT_EQ(restarts[0].lParam, 1);
  EXPECT_EQ(restarts[1].wParam, 0u);
  EXPECT_EQ(restarts[1].lParam, 1);
  EXPECT_EQ(versions, (std::vector<String>{L"7", L"(none)"}));
}

// The restart message appears at once, but the restart itself is posted only by the timer
// procedure. The harness just stores its timers, so the test decides when they fire. Although both
// calls pass true, the one without a version posts a cleared flag.
TEST_F(PostFunctionsTest, ScheduledRestartShowsTheMessageAndPostsWhenTheTimerFires) {
  ScheduleRestartLauncher(1500, true, nullptr);
  ScheduleRestartLauncher(1500, true, L"2.0.1");
  Pump();
  EXPECT_EQ(PageCalls(), (std::vector<Call>{{L"ShowRestartMsg", {}}, {L"ShowRestartMsg", {}}}));
  ASSERT_EQ(services->timers.size(), 2u);
  EXPECT_EQ(services->timers[0].delayMs, 1500u);
  EXPECT_TRUE(Received(QX_ON_RESTART_LAUNCHER_EVT).empty());

  std::vector<String> versions;
  window->SetMessageHook([&](QXFrameWnd&, const QXMessage& m) {
    if (m.message != QX_ON_RESTART_LAUNCHER_EVT) return;
    versions.push_back(m.wParam ? String(reinterpret_cast<const wchar_t*>(m.wParam)) : String());
    received.push_back(m);
  });
  // Timer procedures run on a timer thread.
  std::thread([&] {
    for (auto& timer : services->timers) timer.procedure();
  }).join();
  // The timer thread has been joined by now, so both restarts are queued and are handled here, on
  // the test's thread.
  Pump();
  const auto restarts = Received(QX_ON_RESTART_LAUNCHER_EVT);
  ASSERT_EQ(restarts.size(), 2u);
  // Without a version the flag stays clear.
  EXPECT_EQ(restarts[0].wParam, 0u);
  EXPECT_EQ(restarts[0].lParam, 0);
  EXPECT_EQ(restarts[1].lParam, 1);
  EXPECT_EQ(versions[1], L"2.0.1");
}

// These messages carry plain values in wParam and no block: 2 arrives as 2, true as 1.
TEST_F(PostFunctionsTest, TimerAndCloseMessagesCarryTheirValues) {
  PostModifyShutdownTimer(2);
  PostShutdownTimerExpired(true);
  PostRestartRetryTimer();
  PostSetApplicationIcon(APPLICATION_ICON_NORMAL);
  Pump();
  ASSERT_EQ(Received(QX_ON_MODIFY_SHUTDOWN_TIMER).size(), 1u);
  EXPECT_EQ(Received(QX_ON_MODIFY_SHUTDOWN_TIMER)[0].wParam, 2u);
  ASSERT_EQ(Received(QX_ON_SHUTDOWN_TIMER_EXPIRED).size(), 1u);
  EXPECT_EQ(Received(QX_ON_SHUTDOWN_TIMER_EXPIRED)[0].wParam, 1u);
  EXPECT_EQ(Received(QX_ON_RESTART_RETRY_TIMER).size(), 1u);
  EXPECT_EQ(Received(QX_ON_SET_APPLICATION_ICON)[0].wParam, APPLICATION_ICON_NORMAL);
}

TEST_F(PostFunctionsTest, CloseLauncherStoresTheWordAndClosesTheWindow) {
  // Fetched while the window still stands, because its state is asked for after the close.
  qx::platform::HeadlessFrameWindow& frame = Frame();
  PostCloseLauncher(0x01000103u);
  Pump();
  // The word is stored whole as the exit code, not cut down or split.
  EXPECT_EQ(services->exitCode, 0x01000103u);
  EXPECT_TRUE(frame.IsDestroyed());
  EXPECT_FALSE(window->IsWindow());
  EXPECT_EQ(QXFrameWnd::GetMainWnd(), nullptr);
  // Posts after the window has gone reach nothing.
  PostSetStatusMsg(L"late", STATUS_TYPE_COMPLETED, 0);
  // With the main window gone the late status is not even queued, so no text waits for a receiver
  // that cannot come.
  EXPECT_EQ(System().Loop().PendingCount(), 0u);
}

TEST_F(PostFunctionsTest, NothingIsPostedWithoutAMainWindow) {
  // The window itself still exists; only its registration as main window is taken away. That shows
  // the functions look the main window up when called.
  QXFrameWnd::SetMainWnd(nullptr);
  PostFailedState(L"lost");
  PostShowMessageBox(L"t", L"x", MBF_OK);
  ScheduleRestartLauncher(1500, false, L"1");
  EXPECT_EQ(System().Loop().PendingCount(), 0u);
  Pump();
  EXPECT_TRUE(View().Calls().empty());
}

// Only the order within one thread is promised; the threads may interleave in whatever way they
// like. Each text holds thread and number, such as "2:17", and next[t] is the number expected next
// from thread t.
TEST_F(PostFunctionsTest, PostsFromWorkerThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPosts = 50;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < kPosts; ++i) PostSetStatusMsg(String::Format(L"%d:%d", t, i), STATUS_TYPE_DOWNLOADING, 0);
    });
  }
  for (std::thread& w : workers) w.join();
  Pump();
  std::vector<int> next(kThreads, 0);
  // No post may be lost: 4 threads times 50 posts make 200 calls.
  ASSERT_EQ(View().Calls().size(), static_cast<std::size_t>(kThreads * kPosts));
  for (const Call& call : View().Calls()) {
    int t = -1, i = -1;
    // Has to succeed before t is used as an index, since t starts at -1.
    ASSERT_EQ(std::swscanf(call.args[0].c_str(), L"%d:%d", &t, &i), 2);
    EXPECT_EQ(i, next[t]++);
  }
}

TEST_F(PostFunctionsTest, StatusBeforeThePageIsCompleteIsLostButTheTaskbarFollows) {
  // Replaces the window from SetUp by one whose page is not yet complete.
  MakeWindow(false);
  qx::platform::HeadlessTaskbarButton& taskbar = Frame().AddTaskbarButton();
  // Tells the window that its taskbar button exists, so the status posted next can show there.
  window->SendMessage(WM_TASKBAR_BUTTON_CREATED);
  PostSetStatusMsg(L"Downloading", 6, 0);
  Pump();
  // The status is not kept for later: handled before the page is complete, it makes no page call.
  EXPECT_TRUE(View().Calls().empty());
  ASSERT_FALSE(taskbar.states.empty());
  EXPECT_EQ(taskbar.states.back(), qx::platform::TaskbarButton::State::Indeterminate);
}

// Messages still queued when the window is destroyed must leave the queue with it, so that pumping
// afterwards finds nothing to deliver.
TEST_F(PostFunctionsTest, MessagesLeftWhenTheWindowGoesAreDropped) {
  PostSetStatusMsg(L"queued", STATUS_TYPE_DOWNLOADING, 0);
  PostShowMessageBox(L"t", L"queued", MBF_OK);
  window.reset();
  Pump();
  EXPECT_EQ(System().Loop().PendingCount(), 0u);
}

}  // namespace
