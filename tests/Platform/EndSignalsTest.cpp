#include "Platform/EndSignals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A child that watches the end signals: the first watched one is handed to its watch,
// the next one (or one it does not watch) ends it by that signal, its file removed.
TEST(EndSignalsTest, TheFirstWatchedSignalIsHandedOverAndAnotherEndsTheProcess) {
  struct Case {
    int signal;
    const char* hangUp;     // whether the watch takes SIGHUP too
    const char* handedAs;   // the line the watch writes; null: the signal ends the child at once
  };
  const Case cases[] = {
      {SIGTERM, "no", "signal SIGTERM"},
      {SIGINT, "no", "signal SIGINT"},
      {SIGHUP, "hangup", "signal SIGHUP"},
      {SIGHUP, "no", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::platform::EndSignalName(c.signal) + " " + c.hangUp);
    qx::test::TempDir dir;
    const fs::path file = dir.Path() / "window.sock";
    qx::test::ChildProcess child = qx::test::ChildProcess::Helper({"watch-end-signals", c.hangUp, file.string()});
    ASSERT_EQ(child.ReadLine(), "watching");
    ASSERT_TRUE(fs::exists(file));
    child.Kill(c.signal);
    if (c.handedAs != nullptr) {
      EXPECT_EQ(child.ReadLine(), c.handedAs);
      EXPECT_FALSE(child.Wait(std::chrono::milliseconds(0)).has_value());
      EXPECT_TRUE(fs::exists(file));
      // A second signal while the close goes on ends the process all the same.
      child.Kill(c.signal);
    }
    const std::optional<int> status = child.Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
    EXPECT_FALSE(fs::exists(file));
  }
}

// A program that holds the end signals from its first step hands one that came
// meanwhile to the watch it starts later, as if it had come then.
TEST(EndSignalsTest, ASignalHeldBeforeTheWatchReachesIt) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(qx::platform::EndSignalName(signal));
    qx::test::TempDir dir;
    const fs::path file = dir.Path() / "window.sock";
    qx::test::ChildProcess child =
        qx::test::ChildProcess::Helper({"watch-end-signals", "hangup", file.string(), "held"});
    ASSERT_EQ(child.ReadLine(), "holding");
    child.Kill(signal);
    child.CloseInput();
    EXPECT_EQ(child.ReadLine(), "watching");
    EXPECT_EQ(child.ReadLine(), "signal " + qx::platform::EndSignalName(signal));
    const std::optional<int> status = child.Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
}

}  // namespace
