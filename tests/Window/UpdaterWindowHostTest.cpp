// The windows updater modules ask the main window to host: kept until the module
// destroys them, deleted when they fail, parked while the background run's main
// window is minimized, and the failed look their message boxes hold.
#include "Window/UpdaterWindowHost.h"

#include <gtest/gtest.h>

#include "Support/HeadlessWindows.h"
#include "Window/RegisteredMessages.h"
#include "Window/qxPostCmd.h"

namespace {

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

class UpdaterWindowHostTest : public qx::test::HeadlessWindowTest {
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

TEST_F(UpdaterWindowHostTest, CreatedWindowIsKeptUntilTheModuleDestroysIt) {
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

TEST_F(UpdaterWindowHostTest, AWindowGoesOnceAfterTheHandlerThatLetItGoAndStaysOwnedWhenItClosedItself) {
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

TEST_F(UpdaterWindowHostTest, AnEarlierWindowStaysAsItIsWhenAnotherIsMadeAndGoesWithTheMainWindow) {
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

TEST_F(UpdaterWindowHostTest, AWindowThatFailsIsDeletedAndChangesNothing) {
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

TEST_F(UpdaterWindowHostTest, InTheMinimizedBackgroundRunTheWindowWaitsForTheMainWindow) {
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

TEST_F(UpdaterWindowHostTest, AModuleMessageBoxHoldsTheFailedLookUntilItsPageSaysExit) {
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

}  // namespace
