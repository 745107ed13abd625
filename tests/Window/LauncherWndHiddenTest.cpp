#include "Window/LauncherWndHidden.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Activities/ActivityTestSupport.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::test::ActivityTest;
using qx::test::WaitFor;

constexpr std::uint32_t kInterrupted = 0x0112C092u;
constexpr std::uint32_t kUpToDate = 0x01064091u;
// What the stopped check posts: interrupted after an answer that had updates.
constexpr std::uint32_t kStoppedWord = 0x010C8092u;

// A check that answers when told to, or is stopped first; either way its word
// goes to the window as the real check's does.
class ScriptedCheck : public Activity {
 public:
  explicit ScriptedCheck(LauncherWndHidden** window) : pvt_window(window) {}
  qx::String GetStateText() override { return L"checking"; }
  qx::String GetName() override { return L"ActivityCheckUpdates"; }

  static inline std::atomic<bool> answer{false};
  static inline std::atomic<bool> started{false};

 protected:
  bool OnStart() override { return true; }
  void OnStop() override {}
  bool Step() override {
    started = true;
    return answer.load();
  }
  void OnFinish(bool stopped) override {
    (*pvt_window)->PostMessage(QX_ON_CLOSE_LAUNCHER, stopped ? kStoppedWord : kUpToDate);
  }

 private:
  LauncherWndHidden** pvt_window;
};

class LauncherWndHiddenTest : public ActivityTest {
 protected:
  void SetUp() override {
    ScriptedCheck::answer = false;
    ScriptedCheck::started = false;
  }
  std::unique_ptr<LauncherWndHidden> Make() {
    auto made = std::make_unique<LauncherWndHidden>(std::make_unique<ScriptedCheck>(&window), kInterrupted,
                                                    [this](std::uint32_t word) { words.push_back(word); });
    window = made.get();
    return made;
  }

  LauncherWndHidden* window = nullptr;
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

TEST_F(LauncherWndHiddenTest, DestroyingTheWindowStopsARunningCheck) {
  auto hidden = Make();
  ASSERT_TRUE(WaitFor([] { return ScriptedCheck::started.load(); }));
  hidden.reset();
  EXPECT_TRUE(words.empty());
}

}  // namespace
