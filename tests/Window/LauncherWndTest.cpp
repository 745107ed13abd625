#include "Window/LauncherWnd.h"

#include <gtest/gtest.h>

#include <functional>

#include "Activities/ActivityRunner.h"
#include "Base/ExitCode.h"
#include "Base/qxResources.h"
#include "Config/qxWindowScaling.h"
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
using qx::platform::TaskbarButton;
using Call = qx::platform::HeadlessHtmlView::Call;

std::string IconBytes(std::uint32_t id) {
  return std::string(*qx::utils::FindResource(L"icon", String::Format(L"%u.png", id)));
}

InputEvent Key(std::uint32_t key, bool control) {
  InputEvent e;
  e.kind = InputEvent::Kind::KeyDown;
  e.key = key;
  e.control = control;
  return e;
}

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
  EXPECT_EQ(Frame().GetIcon(), IconBytes(APPLICATION_ICON_NORMAL));
}

TEST_F(LauncherWndTest, CompletedPageSizesCentresTitlesAndShowsTheWindow) {
  MakeWindow(false);
  View().SimulateDocument(kPageUrl, L"Window test page", L"640px", L"480px");
  EXPECT_EQ(Received(WM_USER_DOCUMENT_COMPLETE).size(), 0u);  // handled later, on the UI loop
  Pump();
  EXPECT_EQ(Received(WM_USER_DOCUMENT_COMPLETE).size(), 1u);
  EXPECT_EQ(Frame().GetRect(), (Rect{640, 300, 640, 480}));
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
  const Case cases[] = {
      {L"640px", L"480px", true, 640, 480},
      {L"", L"", true, 800, 580},  // no size declared
      {L"700", L"", true, 700, 580},
      {L"", L"", false, 800, 580},  // no body at all
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ(window->GetDocumentWidth(), 0);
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
  const int presented = Frame().GetPresentCount();
  CompletePage();
  EXPECT_EQ(Frame().GetShowMode(), FrameWindow::ShowMode::Minimized);
  EXPECT_EQ(Frame().GetPresentCount(), presented);
}

TEST_F(LauncherWndTest, ScriptCallsPassArgumentsInOrderAndReportTheirOutcome) {
  MakeWindow();
  View().SetResponder([](const Call& call) {
    if (call.name == L"text") return qx::platform::ScriptResult{true, L"answer"};
    if (call.name == L"number") return qx::platform::ScriptResult{true, std::nullopt};
    return qx::platform::ScriptResult{false, std::nullopt};
  });
  std::vector<std::pair<bool, String>> outcomes;
  const auto record = [&](bool called, const String& text) { outcomes.emplace_back(called, text); };
  EXPECT_TRUE(window->GetView()->CallScript(L"text", {L"a", L"b", L"c"}, record));
  EXPECT_TRUE(window->GetView()->CallScript(L"number", record));
  EXPECT_TRUE(window->GetView()->CallScript(L"missing", record));
  EXPECT_TRUE(outcomes.empty());  // answers come later, on the UI loop
  Pump();
  EXPECT_EQ(View().Calls()[0], (Call{L"text", {L"a", L"b", L"c"}}));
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
    const std::size_t opened = System().OpenedUris().size();
    EXPECT_EQ(View().SimulateNavigation(c.url, c.topLevel), c.allowed) << String(c.url).ToUtf8();
    Pump();
    EXPECT_EQ(System().OpenedUris().size(), opened + (c.openedOutside ? 1 : 0)) << String(c.url).ToUtf8();
  }
  View().SimulateNewWindow(L"https://www.example.com/popup");
  View().SimulateNewWindow(L"res://altv_launcher/htm/test/window.htm");
  Pump();
  EXPECT_EQ(System().OpenedUris().back(), L"https://www.example.com/popup");
  EXPECT_EQ(System().OpenedUris().size(), 3u);
}

TEST_F(LauncherWndTest, ResourcesAreServedWithTheirTypes) {
  MakeWindow();
  const SchemeResponse page = View().SimulateRequest(kPageUrl, "GET", "");
  EXPECT_EQ(page.kind, SchemeResponse::Kind::Content);
  EXPECT_EQ(page.mimeType, "text/html");
  EXPECT_EQ(page.content, *qx::utils::FindResourceByUrl(kPageUrl));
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
    Pump();
    ASSERT_EQ(services->commands.size(), c.command ? 1u : 0u) << String(c.url).ToUtf8();
    if (c.command) {
      EXPECT_EQ(services->commands[0].fields[L"body"], L"cmd=PCMD_ON_EXIT");
      EXPECT_EQ(services->commands[0].fields[L"url"], c.url);
    }
  }
}

TEST_F(LauncherWndTest, WithoutACommandCreatorOrWithAnOversizedBodyAPostIsAnsweredButNoCommand) {
  MakeWindow();
  EXPECT_EQ(View().SimulateRequest(L"res://altv_launcher/htm/test/irv_launcher:", "POST", "cmd=X").kind,
            SchemeResponse::Kind::Cancelled);
  window->SetCommandCreator(std::make_unique<qx::test::RecordingCommandCreator>());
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
  Frame().SimulateInput(Mouse(InputEvent::Kind::MouseMove, 0, 400, 400));
  EXPECT_EQ(Frame().GetRect().x, 150);
}

TEST_F(LauncherWndTest, CtrlLLogsTheUpdateStateOnlyWhenThereIsAnUpdate) {
  MakeWindow();
  qx::test::LogCapture log;
  ASSERT_NE(window->AddUpdateActivity(), nullptr);
  EXPECT_TRUE(Frame().SimulateInput(Key('L', true)));
  EXPECT_EQ(log.Count(0, L"Current state: ActivityUpdate"), 1u);
  window->DeleteUpdate();
  log.Clear();
  EXPECT_TRUE(Frame().SimulateInput(Key('L', true)));  // the browser-key filter drops it
  EXPECT_TRUE(log.Empty());
}

TEST_F(LauncherWndTest, TheCloseCommandIsThePagesExitCommand) {
  MakeWindow();
  qx::platform::HeadlessFrameWindow& frame = Frame();
  frame.SimulateCloseRequest();
  Pump();
  EXPECT_EQ(ExitCode::FromWord(services->exitCode).GetReason(), EXIT_REASON_USER_CLOSED);
  EXPECT_TRUE(frame.IsDestroyed());
}

TEST_F(LauncherWndTest, FailedIconGoesToTheTaskbarOverlayWhereThereIsATaskbarButton) {
  MakeWindow();
  window->SetApplicationIcon(APPLICATION_ICON_FAILED);
  EXPECT_EQ(Frame().GetIcon(), IconBytes(APPLICATION_ICON_FAILED));
  window->SetApplicationIcon(0);
  EXPECT_EQ(window->GetCurrentIconId(), APPLICATION_ICON_FAILED);

  qx::platform::HeadlessTaskbarButton& taskbar = Frame().AddTaskbarButton();
  window->SendMessage(WM_TASKBAR_BUTTON_CREATED);
  EXPECT_EQ(Frame().GetIcon(), IconBytes(APPLICATION_ICON_NORMAL));
  ASSERT_FALSE(taskbar.overlays.empty());
  EXPECT_EQ(taskbar.overlays.back(), IconBytes(APPLICATION_ICON_FAILED_OVERLAY));
  window->SetApplicationIcon(APPLICATION_ICON_NORMAL);
  EXPECT_EQ(taskbar.overlays.back(), "");
}

TEST_F(LauncherWndTest, StatusTypesMapToTaskbarStates) {
  MakeWindow();
  qx::platform::HeadlessTaskbarButton& taskbar = Frame().AddTaskbarButton();
  window->SendMessage(WM_TASKBAR_BUTTON_CREATED);
  using State = TaskbarButton::State;
  const State expected[] = {State::Normal, State::Normal, State::Normal, State::Normal,
                            State::Error,  State::None,   State::Indeterminate};
  for (std::uint32_t type = 0; type < 7; ++type) {
    window->SetStatusMsg(L"x", type);
    EXPECT_EQ(taskbar.states.back(), expected[type]) << type;
  }
  window->SetProgress(40, L"stats", L"speed");
  EXPECT_EQ(taskbar.values.back(), (std::pair<std::uint32_t, std::uint32_t>{40, 100}));
  EXPECT_EQ(taskbar.tooltips.back(), L"stats");
}

TEST_F(LauncherWndTest, UpdaterOverrideHoldsTheFailedLookUntilItEnds) {
  MakeWindow();
  qx::platform::HeadlessTaskbarButton& taskbar = Frame().AddTaskbarButton();
  window->SendMessage(WM_TASKBAR_BUTTON_CREATED);
  window->SendMessage(WM_USER_UPDATER_OVERRIDE_STATE, 1);
  EXPECT_TRUE(window->IsFailedOverride());
  EXPECT_EQ(taskbar.states.back(), TaskbarButton::State::Error);
  EXPECT_EQ(window->GetCurrentIconId(), APPLICATION_ICON_FAILED);
  const std::size_t states = taskbar.states.size();
  window->SetStatusMsg(L"ok", STATUS_TYPE_COMPLETED);
  EXPECT_EQ(taskbar.states.size(), states);
  window->SendMessage(WM_USER_UPDATER_OVERRIDE_STATE, 0);
  EXPECT_FALSE(window->IsFailedOverride());
  EXPECT_EQ(window->GetCurrentIconId(), APPLICATION_ICON_NORMAL);
}

// An updater module's window class, counting its objects.
class TestUpdaterWnd : public qxHtmlWnd {
 public:
  // Asks the main window, from inside this window's handler, to let the window go,
  // then goes on using the window.
  static constexpr std::uint32_t kLetGo = 0x8001;

  TestUpdaterWnd() {
    ++alive;
    SetHandler(kLetGo, [this](std::uintptr_t, std::intptr_t) {
      if (owner) owner->SendMessage(WM_USER_UPDATER_DESTROY_WND);
      lastWindow = IsWindow();
      return 0;
    });
  }
  ~TestUpdaterWnd() override { --alive; }
  bool CreateWnd(QXFrameWnd* parent) override {
    owner = parent;
    return succeed && (IsWindow() || Create(parent));
  }
  static qxHtmlWnd* Make() { return new TestUpdaterWnd; }
  static inline int alive = 0;
  static inline bool succeed = true;
  QXFrameWnd* owner = nullptr;
  bool lastWindow = true;
};

const qxHtmlWndClass kUpdaterClass{&TestUpdaterWnd::Make};

class UpdaterWindowTest : public qx::test::HeadlessWindowTest {
 protected:
  void SetUp() override {
    TestUpdaterWnd::alive = 0;
    TestUpdaterWnd::succeed = true;
    MakeWindow();
  }
  qxHtmlWnd* CreateUpdater(std::uint32_t message) {
    qxHtmlWnd* created = nullptr;
    window->SendMessage(message, reinterpret_cast<std::uintptr_t>(&kUpdaterClass),
                        reinterpret_cast<std::intptr_t>(&created));
    return created;
  }
};

TEST_F(UpdaterWindowTest, CreatedWindowIsKeptUntilTheModuleDestroysIt) {
  qxHtmlWnd* updater = CreateUpdater(WM_USER_UPDATER_CREATE_WND2);
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(window->GetUpdaterWnd(), updater);
  EXPECT_FALSE(Frame().IsEnabled());
  EXPECT_FALSE(window->IsUpdaterParked());

  window->SendMessage(WM_USER_UPDATER_DESTROY_WND);
  EXPECT_EQ(window->GetUpdaterWnd(), nullptr);
  EXPECT_TRUE(Frame().IsEnabled());
  Pump();  // the main window frees it once the message is handled
  EXPECT_EQ(TestUpdaterWnd::alive, 0);
}

TEST_F(UpdaterWindowTest, AWindowGoesOnceAfterTheHandlerThatLetItGoAndStaysOwnedWhenItClosedItself) {
  auto* updater = dynamic_cast<TestUpdaterWnd*>(CreateUpdater(WM_USER_UPDATER_CREATE_WND2));
  ASSERT_NE(updater, nullptr);
  // The module lets it go from inside the window's own handler, which goes on.
  updater->SendMessage(TestUpdaterWnd::kLetGo);
  EXPECT_FALSE(updater->lastWindow);
  EXPECT_EQ(window->GetUpdaterWnd(), nullptr);
  EXPECT_EQ(TestUpdaterWnd::alive, 1);
  Pump();
  EXPECT_EQ(TestUpdaterWnd::alive, 0);

  // The player closes the next one: destroyed, but the main window still holds it.
  auto* closed = dynamic_cast<TestUpdaterWnd*>(CreateUpdater(WM_USER_UPDATER_CREATE_WND2));
  ASSERT_NE(closed, nullptr);
  closed->SendMessage(WM_CLOSE);
  Pump();
  EXPECT_FALSE(closed->IsWindow());
  EXPECT_EQ(window->GetUpdaterWnd(), closed);
  EXPECT_EQ(TestUpdaterWnd::alive, 1);
  for (int request = 0; request < 2; ++request) {
    window->SendMessage(WM_USER_UPDATER_DESTROY_WND);
    Pump();
    EXPECT_EQ(TestUpdaterWnd::alive, 0);
  }
}

TEST_F(UpdaterWindowTest, AnEarlierWindowStaysAsItIsWhenAnotherIsMadeAndGoesWithTheMainWindow) {
  qxHtmlWnd* first = CreateUpdater(WM_USER_UPDATER_CREATE_WND2);
  qxHtmlWnd* second = CreateUpdater(WM_USER_UPDATER_CREATE_WND2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(window->GetUpdaterWnd(), second);
  EXPECT_TRUE(first->IsWindow());
  window->SendMessage(WM_USER_UPDATER_DESTROY_WND);
  Pump();
  EXPECT_TRUE(first->IsWindow());
  EXPECT_EQ(TestUpdaterWnd::alive, 1);
  window.reset();
  EXPECT_EQ(TestUpdaterWnd::alive, 0);
}

TEST_F(UpdaterWindowTest, AWindowThatFailsIsDeletedAndChangesNothing) {
  qxHtmlWnd* first = CreateUpdater(WM_USER_UPDATER_CREATE_WND);
  ASSERT_NE(first, nullptr);
  TestUpdaterWnd::succeed = false;
  EXPECT_EQ(CreateUpdater(WM_USER_UPDATER_CREATE_WND), nullptr);
  EXPECT_EQ(CreateUpdater(WM_USER_UPDATER_CREATE_WND2), nullptr);
  EXPECT_EQ(window->GetUpdaterWnd(), first);
  EXPECT_EQ(TestUpdaterWnd::alive, 1);
  EXPECT_TRUE(Frame().IsEnabled());
  const qxHtmlWndClass none{nullptr};
  window->SendMessage(WM_USER_UPDATER_CREATE_WND, reinterpret_cast<std::uintptr_t>(&none), 0);
  EXPECT_EQ(window->GetUpdaterWnd(), first);
  // The window that was made goes with its owner, though no loop runs after.
  window.reset();
  EXPECT_EQ(TestUpdaterWnd::alive, 0);
}

TEST_F(UpdaterWindowTest, InTheMinimizedBackgroundRunTheWindowWaitsForTheMainWindow) {
  services->mode = 3;
  Frame().SimulateMinimized(true);
  qxHtmlWnd* updater = CreateUpdater(WM_USER_UPDATER_CREATE_WND2);
  ASSERT_NE(updater, nullptr);
  auto* frame = dynamic_cast<qx::platform::HeadlessFrameWindow*>(updater->GetFrame());
  EXPECT_TRUE(window->IsUpdaterParked());
  EXPECT_FALSE(frame->IsShown());
  Frame().SimulateMinimized(false);
  EXPECT_FALSE(window->IsUpdaterParked());
  EXPECT_TRUE(frame->IsShown());
  EXPECT_EQ(frame->GetOwner(), nullptr);
}

TEST_F(UpdaterWindowTest, AModuleMessageBoxHoldsTheFailedLookUntilItsPageSaysExit) {
  qxHtmlWnd* updater = CreateUpdater(WM_USER_UPDATER_CREATE_WND);
  ASSERT_NE(updater, nullptr);
  updater->PostMessage(USER_WM_SHOW_MESSAGEBOX);
  Pump();
  EXPECT_TRUE(window->IsFailedOverride());
  EXPECT_TRUE(IsUpdaterWindowHooked(updater));

  auto* other = new qx::http::PostCmd;
  other->index = 4;
  updater->PostMessage(WM_USER_ON_POST_CMD, reinterpret_cast<std::uintptr_t>(other), 0,
                       [](std::uintptr_t p) { delete reinterpret_cast<qx::http::PostCmd*>(p); });
  Pump();
  EXPECT_TRUE(window->IsFailedOverride());

  auto* exit = new qx::http::PostCmd;
  exit->index = 1;
  updater->PostMessage(WM_USER_ON_POST_CMD, reinterpret_cast<std::uintptr_t>(exit), 0,
                       [](std::uintptr_t p) { delete reinterpret_cast<qx::http::PostCmd*>(p); });
  Pump();
  EXPECT_FALSE(window->IsFailedOverride());

  window->SendMessage(WM_USER_UPDATER_DESTROY_WND);
  EXPECT_FALSE(IsUpdaterWindowHooked(updater));
  Pump();
}

class WindowScalingTest : public qx::test::HeadlessWindowTest {
 protected:
  void SetUp() override {
    MakeWindow(false);
    CompletePage(L"800px", L"580px");
  }
  std::vector<std::wstring> ScalingsToldToThePage() {
    std::vector<std::wstring> scales;
    for (const Call& call : View().CallsOf(L"setWindowScaling")) scales.push_back(call.args[0]);
    return scales;
  }
};

TEST_F(WindowScalingTest, AScaleThatFitsZoomsAndSizesTheWindow) {
  services->windowScaling = 2;
  EXPECT_TRUE(window->ApplyWindowScaling());
  Pump();
  EXPECT_DOUBLE_EQ(View().GetZoom(), 1.25);
  EXPECT_EQ(Frame().GetRect(), (Rect{460, 177, 1000, 725}));
  EXPECT_EQ(ScalingsToldToThePage(), (std::vector<std::wstring>{L"2"}));
}

TEST_F(WindowScalingTest, FallsBackToOneWhenTheScaleCannotBeUsed) {
  struct Case {
    std::int32_t displayScaling;
    std::int32_t windowScaling;
    bool zoomAccepted;
    bool result;
  };
  const Case cases[] = {
      {0, 3, true, false},  // zooming not allowed
      {1, 5, true, true},   // 1600 x 1160 does not fit 1920 x 1080
      {1, 3, false, false}, // the page engine refuses the zoom
      {1, 0, true, true},   // the default counts as 1
  };
  for (const Case& c : cases) {
    services->displayScaling = c.displayScaling;
    services->windowScaling = c.windowScaling;
    View().SetZoomAccepted(c.zoomAccepted);
    View().ClearCalls();
    EXPECT_EQ(window->ApplyWindowScaling(), c.result) << c.windowScaling;
    Pump();
    EXPECT_EQ(qx::utils::ValidScale(services->windowScaling), 1) << c.windowScaling;
    EXPECT_EQ(ScalingsToldToThePage(), (std::vector<std::wstring>{L"1"}));
  }
}

TEST_F(WindowScalingTest, ZoomListOffersTheScalesThatFit) {
  // Two monitors of equal area: the first one decides.
  System().SetMonitors({Rect{0, 0, 1024, 768}, Rect{1024, 0, 1100, 900}, Rect{0, 768, 900, 1100}});
  EXPECT_EQ(window->GetLargestMonitorRect().width, 1100);
  window->InitWindowScalingOptions();
  Pump();
  const auto lists = View().CallsOf(L"initWindowScalingOptions");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].args[0],
            L"{\"zoomlist\":{\"1\":{\"enabled\":\"true\",\"label\":\"100%\"},"
            L"\"2\":{\"enabled\":\"true\",\"label\":\"125%\"},"
            L"\"3\":{\"enabled\":\"false\",\"label\":\"150%\"},"
            L"\"4\":{\"enabled\":\"false\",\"label\":\"175%\"},"
            L"\"5\":{\"enabled\":\"false\",\"label\":\"200%\"}}}");
  services->displayScaling = 0;
  View().ClearCalls();
  window->InitWindowScalingOptions();
  EXPECT_TRUE(View().CallsOf(L"initWindowScalingOptions").empty());
}

TEST_F(WindowScalingTest, AWindowLargerThanTheDesktopKeepsItsTopRightCornerOnIt) {
  System().SetMonitors({Rect{0, 0, 700, 500}});
  window->ApplyWindowScaling();
  EXPECT_EQ(Frame().GetRect().x, 700 - 800);
  EXPECT_EQ(Frame().GetRect().y, 0);
}

class PageOperationsTest : public qx::test::HeadlessWindowTest {
 protected:
  void SetUp() override { MakeWindow(); }
};

TEST_F(PageOperationsTest, OptionsAndListsInThePagesVocabulary) {
  window->SetOptionsSeedingMode(1);
  window->SetOptionsDisplaySeedingMode(0);
  window->SetOptionsTorrentPort(6881);
  window->SetOptionsAutoUpdateType(4);
  window->SetUpdateURL(L"http://updates.example/");
  window->SetLaunchCount(12);
  window->InitLaunchTypes(L"{\"launch_types\":\"\"}");
  window->SelectLang(L"de");
  window->InitLangs({L"en", L"de", L"ru"});
  window->InitLangs({});
  window->SetOpenportsExecutionResult(false, nullptr);
  window->ShowShutdownMsg();
  window->CloseShutdownMsg();
  window->CloseShutdownMsg();  // only while shown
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

TEST_F(PageOperationsTest, SpeedLimitListInEnglish) {
  window->InitSpeedLimits();
  EXPECT_EQ(View().Calls(),
            (std::vector<Call>{{L"InitSpeedLimits",
                                {L"Unlimited=0,128 KB/s=131072,256 KB/s=262144,512 KB/s=524288,1 MB/s=1048576,"
                                 L"2 MB/s=2097152,3 MB/s=3145728,5 MB/s=5242880,10 MB/s=10485760,25 MB/s=26214400"}}}));
}

TEST_F(PageOperationsTest, AutoUpdateControl) {
  services->displayAutoUpdate = 0;
  window->InitAutoUpdateControl();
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

TEST_F(PageOperationsTest, RecoveryButtonIsEnabledOnlyWhileNoUpdateRunsOrWaits) {
  struct Case {
    bool running;
    std::uint32_t stopReason;
    const wchar_t* enabled;
  };
  const Case cases[] = {{false, 0, L"TRUE"}, {true, 0, L"FALSE"}, {false, 1, L"FALSE"}, {false, 2, L"FALSE"}};
  for (const Case& c : cases) {
    window->DeleteUpdate();
    if (c.running) {
      ASSERT_TRUE(window->AddUpdateActivity()->Start());
    }
    window->SetUpdateStopReason(c.stopReason);
    View().ClearCalls();
    window->SetDisplayRecovery();
    EXPECT_EQ(View().Calls(), (std::vector<Call>{{L"setDisplayRecovery", {L"HIDE", c.enabled}}}));
  }
  window->DeleteUpdate();
}

TEST_F(PageOperationsTest, RedirectOpensOnlyWebAddresses) {
  for (const wchar_t* url : {L"https://www.example.com/a?b=c", L"mailto:someone@example.com", L"file:///tmp/x",
                             L"http:relative", L"  http://padded.example/"}) {
    window->PostMessage(WM_USER_ON_REDIRECT, reinterpret_cast<std::uintptr_t>(new String(url)), 0,
                        [](std::uintptr_t p) { delete reinterpret_cast<String*>(p); });
  }
  Pump();
  EXPECT_EQ(System().OpenedUris(), (std::vector<std::wstring>{L"https://www.example.com/a?b=c"}));
}

TEST_F(PageOperationsTest, DynamicContentAddressGoesToTheActivities) {
  PostSetDynCont(L"http://updates.example/news");
  Pump();
  ASSERT_EQ(services->activities.size(), 1u);
  EXPECT_EQ(services->activities[0]->name, L"ActivityDynamicContent");
  EXPECT_EQ(services->activities[0]->url, L"http://updates.example/news");
  EXPECT_EQ(services->activities[0]->starts, 1);
}

TEST_F(PageOperationsTest, AnActivityAddedUnderATakenNameStopsTheRunningOneFirst) {
  struct Case {
    const char* name;
    std::function<ActivityRunner*()> add;
  };
  const Case cases[] = {
      {"update", [&] { return window->AddUpdateActivity(); }},
      {"dynamic content", [&] { return window->AddDynamicContentActivity(L"http://updates.example/news"); }},
  };
  for (const Case& c : cases) {
    ActivityRunner* first = c.add();
    ASSERT_NE(first, nullptr) << c.name;
    ASSERT_TRUE(first->Start()) << c.name;
    const auto record = services->activities.back();
    ASSERT_NE(c.add(), nullptr) << c.name;
    EXPECT_TRUE(record->deleted) << c.name;
    EXPECT_EQ(record->stops, 1) << c.name;
    EXPECT_FALSE(record->runningWhenDeleted) << c.name;
    EXPECT_EQ(window->GetActivityCount(), 1u) << c.name;
    window->StopActivities();
  }
}

TEST_F(PageOperationsTest, PageCommandsGoToTheDispatcherAndAreFreed) {
  window->SetCommandCreator(std::make_unique<qx::test::RecordingCommandCreator>());
  View().SimulateRequest(L"res://altv_launcher/htm/test/irv_launcher:", "POST", "cmd=PCMD_ON_EXIT&a=%22");
  View().SimulateRequest(L"res://altv_launcher/htm/test/irv_launcher:", "POST", "cmd=PCMD_ON_PLAY");
  Pump();
  ASSERT_EQ(services->commands.size(), 2u);
  EXPECT_EQ(services->commands[0].fields[L"body"], L"cmd=PCMD_ON_EXIT&a=%22");
  EXPECT_EQ(services->commands[1].fields[L"body"], L"cmd=PCMD_ON_PLAY");
}

TEST_F(PageOperationsTest, NativeBoxesJoinTheirLinesWithLineBreaks) {
  ShowNativeWarningBox(L"Cannot write.", true);
  ShowNativeCriticalBox(L"Disk full.", false);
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
