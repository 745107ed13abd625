#include "Window/LauncherWndHidden.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Activities/ActivityTestSupport.h"
#include "Window/PostFunctions.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::test::ActivityTest;
using qx::test::WaitFor;
using namespace std::chrono_literals;

constexpr std::uint32_t kInterrupted = 0x0112C092u;
constexpr std::uint32_t kUpToDate = 0x01064091u;
// What the stopped check posts: interrupted after an answer that had updates.
constexpr std::uint32_t kStoppedWord = 0x010C8092u;

// A check that answers when told to, or is stopped first; either way its word
// goes to the run's main window from the check's thread, as the real check's does.
class ScriptedCheck : public Activity {
 public:
  qx::String GetStateText() override { return L"checking"; }
  qx::String GetName() override { return L"ActivityCheckUpdates"; }

  static inline std::atomic<bool> answer{false};
  static inline std::atomic<bool> started{false};
  static inline std::atomic<bool> ended{false};

 protected:
  bool OnStart() override { return true; }
  void OnStop() override {}
  bool Step() override {
    started = true;
    return answer.load();
  }
  void OnFinish(bool stopped) override {
    PostCloseLauncher(stopped ? kStoppedWord : kUpToDate);
    ended = true;
  }
};

class LauncherWndHiddenTest : public ActivityTest {
 protected:
  void SetUp() override {
    ScriptedCheck::answer = false;
    ScriptedCheck::started = false;
    ScriptedCheck::ended = false;
  }
  // As the check-updates run makes it: the run's main window, then its check started.
  std::unique_ptr<LauncherWndHidden> Make() {
    auto made = std::make_unique<LauncherWndHidden>(std::make_unique<ScriptedCheck>(), kInterrupted,
                                                    [this](std::uint32_t word) { words.push_back(word); });
    QXFrameWnd::SetMainWnd(made.get());
    EXPECT_TRUE(made->Start());
    return made;
  }

  std::vector<std::uint32_t> words;
};

TEST_F(LauncherWndHiddenTest, ACheckThatAnswersClosesTheRunWithItsWord) {
  auto hidden = Make();
  EXPECT_TRUE(hidden->OwnsActivity());
  ScriptedCheck::answer = true;
  ASSERT_TRUE(WaitFor([&] { return loop->RunPending(), !words.empty(); }));
  loop->RunPending();
  EXPECT_EQ(words, std::vector<std::uint32_t>{kUpToDate});
  EXPECT_FALSE(hidden->OwnsActivity());
  EXPECT_FALSE(hidden->PostMessage(QX_ON_CLOSE_LAUNCHER, 1));  // closed
}

TEST_F(LauncherWndHiddenTest, TheWatchersSignalStopsTheCheckWhoseWordComesLast) {
  auto hidden = Make();
  ASSERT_TRUE(WaitFor([] { return ScriptedCheck::started.load(); }));
  // The watcher posts 0: a starting launcher, or a watch that failed.
  ASSERT_TRUE(hidden->PostMessage(QX_ON_CLOSE_LAUNCHER, 0));
  ASSERT_TRUE(WaitFor([&] { return loop->RunPending(), words.size() >= 2; }));
  loop->RunPending();
  // Never a word of 0: the interrupted word first, then the stopped check's own.
  EXPECT_EQ(words, (std::vector<std::uint32_t>{kInterrupted, kStoppedWord}));
  EXPECT_FALSE(hidden->OwnsActivity());
  EXPECT_FALSE(hidden->PostMessage(QX_ON_CLOSE_LAUNCHER, 1));
}

// A check that fails at once (no service address, a refused connection) posts its
// end from its thread before the loop waits, with other tasks queued: the run's
// loop still ends by itself, with the check's word.
TEST_F(LauncherWndHiddenTest, ACheckThatEndsBeforeTheLoopWaitsEndsTheRun) {
  loop->Post([] {});
  ScriptedCheck::answer = true;
  auto hidden = Make();
  ASSERT_TRUE(WaitFor([] { return ScriptedCheck::ended.load(); }));
  loop->Post([] {});

  std::atomic<bool> forced{false};
  std::promise<void> finished;
  std::thread watchdog([this, &forced, ended = finished.get_future()] {
    // Ends a run that the check's close did not end, so that the test fails instead of hanging.
    if (ended.wait_for(qx::test::Deadline(10s)) == std::future_status::timeout) {
      forced = true;
      loop->Quit();
    }
  });
  loop->Run();
  finished.set_value();
  watchdog.join();
  EXPECT_FALSE(forced) << "the run's loop did not end by itself";
  EXPECT_EQ(words, std::vector<std::uint32_t>{kUpToDate});
  EXPECT_FALSE(hidden->OwnsActivity());
}

TEST_F(LauncherWndHiddenTest, DestroyingTheWindowStopsARunningCheck) {
  auto hidden = Make();
  ASSERT_TRUE(WaitFor([] { return ScriptedCheck::started.load(); }));
  hidden.reset();
  EXPECT_TRUE(words.empty());
}

}  // namespace
