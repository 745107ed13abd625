/*
 * Checks starting programs, asking about running ones, and asking another process to bring up its
 * window. Started programs report back through files in a temporary folder, since the test gets
 * only their process id. The activation tests run a listener in this process, then in a helper
 * whose output lines set the order of steps, and last put a false socket under another process's
 * name.
 */
#include "Platform/Process.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Platform/ActivationChannel.h"
#include "Platform/EndSignals.h"
#include "Platform/Errors.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace {

using namespace qx::platform;
using qx::test::TempDir;

TEST(StartProgramTest, EveryArgumentArrivesWhole) {
  // The helper learns from these two variables that it should write its arguments to a file. It
  // inherits them at the start, so they can be unset as soon as StartProgram returns.
  TempDir dir;
  ::setenv("QX_TEST_SECOND", "1", 1);
  ::setenv("QX_TEST_ARGS_FILE", (dir.Path() / "args").c_str(), 1);
  const std::uint32_t pid = StartProgram(FromUtf8(qx::test::ChildProcess::HelperPath()),
                                         {L"C:\\My Games", L"", L"quote\"d", L"-restart", L"\u00fcber; rm -rf x"});
  ::unsetenv("QX_TEST_SECOND");
  ::unsetenv("QX_TEST_ARGS_FILE");
  ASSERT_NE(pid, 0u);
  // Each argument ends with a line break, so the empty one shows as a blank line. The literal is
  // split after \xBC because the "be" that follows would be read as more hex digits.
  EXPECT_EQ(dir.WaitForFile("args"), "C:\\My Games\n\nquote\"d\n-restart\n\xC3\xBC" "ber; rm -rf x\n");
}

// A thread that holds the end signals (a restarted launcher's, until it watches them)
// starts a program that blocks nothing.
TEST(StartProgramTest, AStartedProgramBlocksNoSignalOfTheThreadThatStartsIt) {
  TempDir dir;
  const std::string file = (dir.Path() / "blocked").string();
  std::uint32_t pid = 0;
  // The signal mask belongs to a thread, so holding the signals on a thread of its own leaves the
  // test's thread as it was.
  std::thread starter([&] {
    HoldEndSignals();
    // The shell writes under another name and renames when done, so the waiting test cannot read a
    // half-written file. After -c and the script, the next argument becomes $0, here the file's
    // path.
    pid = StartProgram(L"/bin/sh", {L"-c", L"grep SigBlk /proc/self/status > \"$0.part\" && mv \"$0.part\" \"$0\"",
                                    FromUtf8(file)});
  });
  starter.join();
  ASSERT_NE(pid, 0u);
  EXPECT_EQ(dir.WaitForFile("blocked"), "SigBlk:\t0000000000000000\n");
}

TEST(StartProgramTest, AMissingProgramFails) {
  EXPECT_EQ(StartProgram(L"/nonexistent/program", {}), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(ProcessQueriesTest, OwnExecutableProcessListAndUsers) {
  const std::uint32_t self = GetCurrentProcessId();
  EXPECT_EQ(GetProcessExecutable(self), GetExecutablePath());
  const std::vector<std::uint32_t> all = ListProcesses();
  // The binary search also relies on the list being sorted in ascending order.
  EXPECT_TRUE(std::binary_search(all.begin(), all.end(), self));
  // This id lies above the highest one Linux hands out, so no process can have it.
  EXPECT_TRUE(GetProcessExecutable(0x7FFFFFF0u).empty());

  const passwd* me = ::getpwuid(::geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(GetProcessUserName(), FromUtf8(me->pw_name));
}

// The kernel links a program file that was renamed over with " (deleted)" after its
// path: the program is still the one of the path without it.
TEST(ProcessQueriesTest, TheRunningProgramsPathHasNoMarkOfAReplacedFile) {
  // The mark is cut only when the link's text does not name the running program, only at the very
  // end, and only once: a folder that has it in its name keeps it. A text that is nothing but the
  // mark stays whole, as no path would be left.
  const struct {
    const char* link;
    bool namesTheProgram;
    const char* path;
  } cases[] = {
      {"/games/altv/altv_launcher", true, "/games/altv/altv_launcher"},
      {"/games/altv/altv_launcher (deleted)", false, "/games/altv/altv_launcher"},
      {"/games/altv (deleted)/altv_launcher (deleted)", false, "/games/altv (deleted)/altv_launcher"},
      // A file really named so is the running program.
      {"/games/altv/altv_launcher (deleted)", true, "/games/altv/altv_launcher (deleted)"},
      {" (deleted)", false, " (deleted)"},
      {"/games/altv/altv_launcher (deleted) ", false, "/games/altv/altv_launcher (deleted) "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(qx::platform::RunningProgramPath(c.link, c.namesTheProgram), c.path);
  }
}

TEST(ActivationChannelTest, TheListenerAnswersForItsWindow) {
  // Atomic because the callback need not run on the test's thread.
  std::atomic<int> asked{0};
  std::atomic<bool> hasWindow{true};
  ActivationListener listener([&] {
    ++asked;
    return hasWindow.load();
  });
  ASSERT_TRUE(listener.IsListening());
  EXPECT_EQ(RequestActivation(GetCurrentProcessId()), ERROR_SUCCESS);
  hasWindow = false;
  EXPECT_EQ(RequestActivation(GetCurrentProcessId()), ERROR_NOT_FOUND);
  // One question for each request: the answer is not remembered from the first.
  EXPECT_EQ(asked.load(), 2);
}

TEST(ActivationChannelTest, AnotherProcessIsAskedAndAnswers) {
  qx::test::ChildProcess child = qx::test::ChildProcess::Helper({"serve-activation", "window"});
  ASSERT_EQ(child.ReadLine(), "listening");
  EXPECT_EQ(RequestActivation(static_cast<std::uint32_t>(child.Pid())), ERROR_SUCCESS);
  EXPECT_EQ(child.ReadLine(), "asked");
  child.CloseInput();
  ASSERT_TRUE(child.Wait());
  // Gone: its socket went with it.
  EXPECT_NE(RequestActivation(static_cast<std::uint32_t>(child.Pid())), ERROR_SUCCESS);
}

TEST(ActivationChannelTest, AProcessThatDoesNotListenOrAnImpostorIsRefused) {
  EXPECT_NE(RequestActivation(0x7FFFFFF0u), ERROR_SUCCESS);

  // A socket under another process's name, served by this one.
  const std::uint32_t victim = 1;
  // The name carries process id 1, but the process that binds the socket is this one.
  const std::string path = RuntimeObjectPath(L"window-1", ".sock");
  ::unlink(path.c_str());
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Nothing here accepts or answers. A connection to a listening Unix socket completes in its
  // queue, so the refusal cannot come from a reply.
  ASSERT_EQ(::listen(s, 1), 0);
  EXPECT_EQ(RequestActivation(victim), ERROR_ACCESS_DENIED);
  ::close(s);
  ::unlink(path.c_str());
}

}  // namespace
