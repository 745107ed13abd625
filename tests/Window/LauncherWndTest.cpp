/*
 * Drives the main window on a headless frame, HTML view and window system, and checks how it
 * handles documents, navigation, resource requests, scripts, input and its own end. Tests feed
 * events in through the Simulate calls and read the outcome from what the headless parts and the
 * services recorded. Much of the window's work is posted to the UI loop, so Pump has to run before
 * such results are read. After MakeWindow(false) the start page has not completed yet and the test
 * supplies the document itself, while plain MakeWindow() gives a window that already accepts
 * script calls.
 */
#include "Window/LauncherWnd.h"

#include <gtest/gtest.h>

#include "Activities/ActivityRunner.h"
#include "Base/ExitCode.h"
#include "Base/qxResources.h"
#include "Support/HeadlessWindows.h"
#include "Support/LogCapture.h"
#include "Window/NativeMessageBox.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::String;
using qx::platform::FrameWindow;
using qx::platform::InputEvent;
using qx::platform::Rect;
using qx::platform::SchemeResponse;
using Call = qx::platform::HeadlessHtmlView::Call;

std::string WndIconBytes(std::uint32_t id) {
  return std::string(*qx::utils::FindResource(L"icon", String::Format(L"%u.png", id)));
}

InputEvent Key(std::uint32_t key, bool control) {
  InputEvent e;
  e.kind = InputEvent::Kind::KeyDown;
  e.key = key;
  e.control = control;
  return e;
}

// Button cases leave the position at 0, 0; only the drag and move cases depend on it.
InputEvent Mouse(InputEvent::Kind kind, std::int32_t button, std::int32_t screenX = 0, std::int32_t screenY = 0) {
  InputEvent e;
  e.kind = kind;
  e.button = button;
  e.screenX = screenX;
  e.screenY = screenY;
  return e;
}

class LauncherWndTest : public qx::test::HeadlessWindowTest {};

TEST_F(LauncherWndTest, LoadsBlankThenTheStartPageAndShowsTheNormalIcon) {
  MakeWindow(false);
  EXPECT_EQ(View().Navigations(), (std::vector<std::wstring>{L"about:blank", kPageUrl}));
  EXPECT_TRUE(Frame().IsShown());
  EXPECT_EQ(Frame().GetIcon(), WndIconBytes(APPLICATION_ICON_NORMAL));
}

TEST_F(LauncherWndTest, CompletedPageSizesCentresTitlesAndShowsTheWindow) {
  MakeWindow(false);
  View().SimulateDocument(kPageUrl, L"Window test page", L"640px", L"480px");
  EXPECT_EQ(Received(WM_USER_DOCUMENT_COMPLETE).size(), 0u);  // handled later, on the UI loop
  Pump();
  EXPECT_EQ(Received(WM_USER_DOCUMENT_COMPLETE).size(), 1u);
  // The page's 640 by 480 is centred: 640 + 320 = 960 and 300 + 240 = 540, the middle of a 1920 by
  // 1080 area.
  EXPECT_EQ(Frame().GetRect(), (Rect{640, 300, 640, 480}));
  // The title is the localized one, not the document's own "Window test page".
  EXPECT_EQ(Frame().GetTitle(), std::wstring(LocalizedText(L"ALTV_APP_TASKBAR_TITLE")));
  EXPECT_EQ(Frame().GetShowMode(), FrameWindow::ShowMode::Normal);
  EXPECT_GT(Frame().GetPresentCount(), 0);
  // The page learns the zoom in force.
  EXPECT_EQ(View().CallsOf(L"setWindowScaling"), (std::vector<Call>{{L"setWindowScaling", {L"1"}}}));
}

TEST_F(LauncherWndTest, PageSizeComesFromTheBodyStyle) {
  struct Case {
    const wchar_t* width;
    const wchar_t* height;
    bool hasBody;
    std::int32_t expectedWidth;
    std::int32_t expectedHeight;
  };
  // Each dimension falls back on its own, to 800 wide or 580 high, and a number without a unit
  // counts as pixels: "700" with no height gives 700 by 580.
  const Case cases[] = {
      {L"640px", L"480px", true, 640, 480},
      {L"", L"", true, 800, 580},  // no size declared
      {L"700", L"", true, 700, 580},
      {L"", L"", false, 800, 580},  // no body at all
  };
  for (const Case& c : cases) {
    // A new window for each case, since a size kept from the case before could pass for the
    // fallback.
    MakeWindow(false);
    View().SimulateDocument(kPageUrl, L"t", c.width, c.height, c.hasBody);
    Pump();
    EXPECT_EQ(window->GetDocumentWidth(), c.expectedWidth) << String(c.width).ToUtf8();
    EXPECT_EQ(window->GetDocumentHeight(), c.expectedHeight);
    EXPECT_EQ(Frame().GetRect().width, c.expectedWidth);
  }
}

TEST_F(LauncherWndTest, BlankAndForeignDocumentsDoNotCount) {
  MakeWindow(false);
  View().SimulateDocument(L"about:blank", L"", L"", L"");
  View().SimulateDocument(L"http://elsewhere.example/frame", L"x", L"10px", L"10px");
  Pump();
  EXPECT_FALSE(window->GetView()->IsDocumentReady());
  // The foreign document declared 10px by 10px, so a width of 0 shows that its size was not taken
  // over.
  EXPECT_EQ(window->GetDocumentWidth(), 0);
  // Without a ready page the call is refused at once with false, and nothing reaches the view.
  EXPECT_FALSE(window->GetView()->CallScript(L"echo", {L"a"}));
  EXPECT_TRUE(View().Calls().empty());

  CompletePage(L"640px", L"480px");
  View().SimulateDocument(L"about:blank", L"", L"", L"");
  Pump();
  // A later blank page keeps the size, and calls wait for the next complete page.
  EXPECT_EQ(window->GetDocumentWidth(), 640);
  EXPECT_FALSE(window->GetView()->IsDocumentReady());
}

TEST_F(LauncherWndTest, BackgroundRunShowsTheWindowMinimizedWithoutFocus) {
  services->mode = 3;
  MakeWindow(false);
  // Taken before the page completes, so the comparison covers the completion alone, whatever
  // making the window has already counted.
  const int presented = Frame().GetPresentCount();
  CompletePage();
  EXPECT_EQ(Frame().GetShowMode(), FrameWindow::ShowMode::Minimized);
  EXPECT_EQ(Frame().GetPresentCount(), presented);
}

TEST_F(LauncherWndTest, ScriptCallsPassArgumentsInOrderAndReportTheirOutcome) {
  MakeWindow();
  // Covers the three outcomes: a function that returns text, one that runs but returns no text,
  // and one that cannot be called.
  View().SetResponder([](const Call& call) {
    if (call.name == L"text") return qx::platform::ScriptResult{true, L"answer"};
    if (call.name == L"number") return qx::platform::ScriptResult{true, std::nullopt};
    return qx::platform::ScriptResult{false, std::nullopt};
  });
  std::vector<std::pair<bool, String>> outcomes;
  const auto record = [&](bool called, const String& text) { outcomes.emplace_back(called, text); };
  EXPECT_TRUE(window->GetView()->CallScript(L"text", {L"a", L"b", L"c"}, record));
  EXPECT_TRUE(window->GetView()->CallScript(L"number", record));
  // True means only that the call was handed on. That the function is missing is reported later,
  // through the callback.
  EXPECT_TRUE(window->GetView()->CallScript(L"missing", record));
  EXPECT_TRUE(outcomes.empty());  // answers come later, on the UI loop
  Pump();
  EXPECT_EQ(View().Calls()[0], (Call{L"text", {L"a", L"b", L"c"}}));
  // A missing result arrives as empty text, so the bool is what separates a function without an
  // answer from a failed call.
  EXPECT_EQ(outcomes, (std::vector<std::pair<bool, String>>{{true, L"answer"}, {true, L""}, {false, L""}}));
}

TEST_F(LauncherWndTest, OnlyOwnPagesLoadAndWebAddressesOpenOutside) {
  MakeWindow();
  struct Case {
    const wchar_t* url;
    bool topLevel;
    bool allowed;
    bool openedOutside;
  };
  // At the top level, own res: pages and about:blank load, web addresses are refused but opened
  // outside, and everything else is refused and dropped. The web schemes match in any case, unlike
  // res:. A frame inside the page may load a web address without it being opened outside.
  const Case cases[] = {
      {L"res://altv_launcher/htm/test/other.htm", true, true, false},
      {L"about:blank", true, true, false},
      {L"http://www.example.com/news", true, false, true},
      {L"HTTPS://www.example.com/", true, false, true},
      {L"file:///etc/passwd", true, false, false},
      {L"javascript:alert(1)", true, false, false},
      {L"about:config", true, false, false},
      {L"RES://altv_launcher/htm/test/window.htm", true, false, false},  // the scheme is compared as written
      {L"http://frames.example/embed", false, true, false},            // a frame inside the page
  };
  for (const Case& c : cases) {
    // The list of opened addresses grows over the whole test, so each case compares with its own
    // starting count.
    const std::size_t opened = System().OpenedUris().size();
    EXPECT_EQ(View().SimulateNavigation(c.url, c.topLevel), c.allowed) << String(c.url).ToUtf8();
    Pump();
    EXPECT_EQ(System().OpenedUris().size(), opened + (c.openedOutside ? 1 : 0)) << String(c.url).ToUtf8();
  }
  View().SimulateNewWindow(L"https://www.example.com/popup");
  View().SimulateNewWindow(L"res://altv_launcher/htm/test/window.htm");
  Pump();
  EXPECT_EQ(System().OpenedUris().back(), L"https://www.example.com/popup");
  // Two addresses from the table plus the popup make 3; the res: address asked for as a new window
  // opened nothing.
  EXPECT_EQ(System().OpenedUris().size(), 3u);
}

TEST_F(LauncherWndTest, ResourcesAreServedWithTheirTypes) {
  MakeWindow();
  const SchemeResponse page = View().SimulateRequest(kPageUrl, "GET", "");
  EXPECT_EQ(page.kind, SchemeResponse::Kind::Content);
  EXPECT_EQ(page.mimeType, "text/html");
  EXPECT_EQ(page.content, *qx::utils::FindResourceByUrl(kPageUrl));
  // The query is no part of the resource's name, so the icon is still found and typed as PNG.
  EXPECT_EQ(View().SimulateRequest(L"res://altv_launcher/icon/128.png?x=1", "GET", "").mimeType, "image/png");
  EXPECT_EQ(View().SimulateRequest(L"res://altv_launcher/htm/test/missing.htm", "GET", "").kind,
            SchemeResponse::Kind::NotFound);
}

TEST_F(LauncherWndTest, OnlyAPostToTheCommandAddressIsACommand) {
  MakeWindow();
  window->SetCommandCreator(std::make_unique<qx::test::RecordingCommandCreator>());
  struct Case {
    const wchar_t* url;
    const char* method;
    SchemeResponse::Kind kind;
    bool command;
  };
  // The path must end in "irv_launcher:", with or without a query. A GET to it is cancelled but
  // gives no command, more path after it names a resource that does not exist, and the same text
  // in a query or fragment just serves window.htm.
  const Case cases[] = {
      {L"res://altv_launcher/htm/test/irv_launcher:", "POST", SchemeResponse::Kind::Cancelled, true},
      {L"res://altv_launcher/htm/test/irv_launcher:?a=b", "POST", SchemeResponse::Kind::Cancelled, true},
      {L"res://altv_launcher/htm/test/irv_launcher:", "GET", SchemeResponse::Kind::Cancelled, false},
      {L"res://altv_launcher/htm/test/irv_launcher:/window.htm", "POST", SchemeResponse::Kind::NotFound, false},
      {L"res://altv_launcher/htm/test/window.htm?irv_launcher:", "POST", SchemeResponse::Kind::Content, false},
      {L"res://altv_launcher/htm/test/window.htm#irv_launcher:", "POST", SchemeResponse::Kind::Content, false},
  };
  for (const Case& c : cases) {
    services->commands.clear();
    EXPECT_EQ(View().SimulateRequest(c.url, c.method, "cmd=PCMD_ON_EXIT").kind, c.kind) << String(c.url).ToUtf8();
    // The answer to the request is immediate, but the command is carried out on the loop.
    Pump();
    ASSERT_EQ(services->commands.size(), c.command ? 1u : 0u) << String(c.url).ToUtf8();
    if (c.command) {
      EXPECT_EQ(services->commands[0].fields[L"body"], L"cmd=PCMD_ON_EXIT");
      // The command gets the address as requested, including a query such as "?a=b".
      EXPECT_EQ(services->commands[0].fields[L"url"], c.url);
    }
  }
}

TEST_F(LauncherWndTest, WithoutACommandCreatorOrWithAnOversizedBodyAPostIsAnsweredButNoCommand) {
  MakeWindow();
  EXPECT_EQ(View().SimulateRequest(L"res://altv_launcher/htm/test/irv_launcher:", "POST", "cmd=X").kind,
            SchemeResponse::Kind::Cancelled);
  // Setting the creator before the loop runs must not turn the earlier post into a command after
  // all.
  window->SetCommandCreator(std::make_unique<qx::test::RecordingCommandCreator>());
  // The last argument marks the body as oversized. The page still gets the usual Cancelled answer,
  // so it cannot tell that no command followed.
  EXPECT_EQ(View().SimulateRequest(L"res://altv_launcher/htm/test/irv_launcher:", "POST", "", true).kind,
            SchemeResponse::Kind::Cancelled);
  Pump();
  EXPECT_TRUE(services->commands.empty());
}

TEST_F(LauncherWndTest, BrowserKeysAndTheMiddleButtonNeverReachThePage) {
  MakeWindow();
  struct Case {
    InputEvent event;
    bool swallowed;
  };
  // Ctrl is needed for P, N, O and L, while F1 and F5 are caught without it and F2 passes. Button
  // 2 is caught on press, release and double click alike.
  const Case cases[] = {
      {Key('P', true), true},
      {Key('N', true), true},
      {Key('O', true), true},
      {Key('L', true), true},
      {Key('P', false), false},
      {Key('L', false), false},
      {Key('A', true), false},
      {Key(InputEvent::kKeyF1, false), true},
      {Key(InputEvent::kKeyF1 + 4, false), true},  // F5
      {Key(InputEvent::kKeyF1 + 1, false), false},
      {Mouse(InputEvent::Kind::ButtonDown, 2), true},
      {Mouse(InputEvent::Kind::ButtonUp, 2), true},
      {Mouse(InputEvent::Kind::ButtonDoubleClick, 2), true},
      {Mouse(InputEvent::Kind::ButtonDown, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(Frame().SimulateInput(c.event), c.swallowed) << c.event.key;
}

TEST_F(LauncherWndTest, InputRestartsTheIdleTimerButPlainMouseMovesDoNot) {
  MakeWindow();
  // A bare move must post nothing, or a mouse that is merely nudged would keep restarting the idle
  // timer.
  Frame().SimulateInput(Mouse(InputEvent::Kind::MouseMove, 0, 5, 5));
  Pump();
  EXPECT_TRUE(Received(QX_ON_MODIFY_SHUTDOWN_TIMER).empty());
  Frame().SimulateInput(Key('X', false));
  Frame().SimulateInput(Mouse(InputEvent::Kind::ButtonDown, 1));
  Pump();
  const auto posts = Received(QX_ON_MODIFY_SHUTDOWN_TIMER);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].wParam, 1u);
}

TEST_F(LauncherWndTest, DragMovesTheWindowWhileTheMouseIsCaptured) {
  MakeWindow();
  window->MoveWindow(100, 100);
  // The grip lies 30, 10 inside the window and stays under the mouse. Moving to 180, 150 therefore
  // puts the corner at 180 - 30 = 150 and 150 - 10 = 140.
  Frame().SetCursorPos({30, 10});
  window->BeginDrag();
  ASSERT_TRUE(Frame().HasMouseCapture());
  Frame().SimulateInput(Mouse(InputEvent::Kind::MouseMove, 0, 180, 150));
  EXPECT_EQ(Frame().GetRect().x, 150);
  EXPECT_EQ(Frame().GetRect().y, 140);
  Pump();
  EXPECT_EQ(Received(QX_ON_MODIFY_SHUTDOWN_TIMER).size(), 1u);  // moves count during a drag
  Frame().SimulateInput(Mouse(InputEvent::Kind::ButtonUp, 1));
  EXPECT_FALSE(Frame().HasMouseCapture());
  // With the capture gone the move is ignored; a drag still in force would have put x at 400 - 30
  // = 370.
  Frame().SimulateInput(Mouse(InputEvent::Kind::MouseMove, 0, 400, 400));
  EXPECT_EQ(Frame().GetRect().x, 150);
}

TEST_F(LauncherWndTest, CtrlLLogsTheUpdateStateOnlyWhenThereIsAnUpdate) {
  MakeWindow();
  // Created after the window, so lines logged while making it are not captured.
  qx::test::LogCapture log;
  // The update is added but not started, and that is enough for its state to be logged.
  ASSERT_NE(window->AddUpdateActivity(), nullptr);
  // The key is swallowed with and without an update, so only the log tells the two cases apart.
  EXPECT_TRUE(Frame().SimulateInput(Key('L', true)));
  EXPECT_EQ(log.Count(0, L"Current state: ActivityUpdate"), 1u);
  window->DeleteUpdate();
  log.Clear();
  EXPECT_TRUE(Frame().SimulateInput(Key('L', true)));  // the browser-key filter drops it
  EXPECT_TRUE(log.Empty());
}

TEST_F(LauncherWndTest, TheCloseCommandIsThePagesExitCommand) {
  MakeWindow();
  // Held so that this same frame can be asked, after the close, whether it was destroyed.
  qx::platform::HeadlessFrameWindow& frame = Frame();
  frame.SimulateCloseRequest();
  Pump();
  // The exit code is a packed word, and the reason has to be extracted before it can be compared.
  EXPECT_EQ(ExitCode::FromWord(services->exitCode).GetReason(), EXIT_REASON_USER_CLOSED);
  EXPECT_TRUE(frame.IsDestroyed());
}

// A module's window that makes its frame, counting its objects.
class ModuleWindow : public qxHtmlWnd {
 public:
  ModuleWindow() : qxHtmlWnd(true) { ++alive; }
  ~ModuleWindow() override { --alive; }
  bool CreateWnd(QXFrameWnd* parent) override { return Create(parent); }
  // Static, because the objects belong to the window under test and can only be counted, not
  // asked, once it is gone.
  static inline int alive = 0;
};

TEST_F(LauncherWndTest, AWindowThatGoesWithoutClosingStopsItsWorkBeforeItsPartsGo) {
  MakeWindow();
  ModuleWindow::alive = 0;
  ASSERT_TRUE(window->AddUpdateActivity()->Start());
  // Each record is fetched right after its activity is added, while back() still refers to it.
  const auto update = services->activities.back();
  ASSERT_TRUE(window->AddDynamicContentActivity(L"http://updates.example/news")->Start());
  const auto news = services->activities.back();
  // The message carries only the address of this object, so it is static and stays valid however
  // long the window uses it.
  static const qxHtmlWndClass kModuleClass{[]() -> qxHtmlWnd* { return new ModuleWindow; }};
  window->SendMessage(WM_USER_UPDATER_CREATE_WND, reinterpret_cast<std::uintptr_t>(&kModuleClass), 0);
  ASSERT_NE(window->GetUpdaterWnd(), nullptr);
  // The module's destroy may be let through while the activities stop, or be
  // left behind with the window: either way nothing of it outlives the window.
  window->PostMessage(WM_USER_UPDATER_DESTROY_WND);

  // No close request comes first, so the destructor alone has to stop both activities and remove
  // the module's window.
  window.reset();
  // Runs what is still queued, such as the posted destroy message, with the window already gone.
  Pump();
  for (const auto& record : {update, news}) {
    EXPECT_TRUE(record->deleted) << record->name.ToUtf8();
    EXPECT_FALSE(record->runningWhenDeleted) << record->name.ToUtf8();
    EXPECT_EQ(record->stops, 1) << record->name.ToUtf8();
  }
  EXPECT_EQ(ModuleWindow::alive, 0);
  EXPECT_EQ(WindowMetrics::Current(), nullptr);
}

TEST_F(LauncherWndTest, PageCommandsGoToTheDispatcherAndAreFreed) {
  MakeWindow();
  window->SetCommandCreator(std::make_unique<qx::test::RecordingCommandCreator>());
  // The body must arrive as sent: "%22" is still encoded in the command's field. Both requests
  // precede the Pump, so their order is tested as well.
  View().SimulateRequest(L"res://altv_launcher/htm/test/irv_launcher:", "POST", "cmd=PCMD_ON_EXIT&a=%22");
  View().SimulateRequest(L"res://altv_launcher/htm/test/irv_launcher:", "POST", "cmd=PCMD_ON_PLAY");
  Pump();
  ASSERT_EQ(services->commands.size(), 2u);
  EXPECT_EQ(services->commands[0].fields[L"body"], L"cmd=PCMD_ON_EXIT&a=%22");
  EXPECT_EQ(services->commands[1].fields[L"body"], L"cmd=PCMD_ON_PLAY");
}

TEST_F(LauncherWndTest, NativeBoxesJoinTheirLinesWithLineBreaks) {
  MakeWindow();
  ShowNativeWarningBox(L"Cannot write.", true);
  ShowNativeCriticalBox(L"Disk full.", false);
  // A null line keeps its place as an empty one, hence the two line breaks in a row between "one"
  // and "three".
  ShowLinesMessageBox(L"Caption", L"one", nullptr, L"three", qx::platform::WindowSystem::BoxIcon::Information);
  const auto& boxes = System().MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, std::wstring(LocalizedText(L"ALTV_APP_TITLE")));
  EXPECT_EQ(boxes[0].text, LocalizedText(L"WARNING_TITLE") + L"\r\nCannot write.\r\n" + LocalizedText(L"ERROR_FOOTER"));
  EXPECT_EQ(boxes[0].icon, qx::platform::WindowSystem::BoxIcon::Warning);
  EXPECT_EQ(boxes[1].text, LocalizedText(L"ERROR_CRITICAL_TITLE") + L"\r\nDisk full.\r\n" +
                               LocalizedText(L"ERROR_CRITICAL_MSG") + L"\r\n");
  EXPECT_EQ(boxes[1].icon, qx::platform::WindowSystem::BoxIcon::Error);
  EXPECT_EQ(boxes[2].text, L"one\r\n\r\nthree");
}

}  // namespace
