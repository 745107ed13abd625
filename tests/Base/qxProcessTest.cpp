/*
 * Checks starting, finding and activating processes against real helper processes, and the texts
 * for failed launches. A helper is steered by its arguments and prints one line once it has
 * reached the state the test needs, so the tests read that line before they look at the process.
 * The arguments a started process received come back through a file in a temporary folder, whose
 * path the helper gets in an environment variable.
 */
#include "Base/qxProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Base/qxTextHelpers.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace qx::utils;
using qx::test::ChildProcess;
using qx::test::TempDir;

// Words with blanks, quotes, an option name inside, nothing at all, or a byte that is no
// UTF-8 reach the new process as the same words.
TEST(StartProcessTest, GivenArgumentsArriveWhole) {
  TempDir dir;
  ChildProcess child = ChildProcess::Helper(
      {"start-self", "-restart", "C:\\My Games", "a \"b\"", "x\" -select_target \"hd", "", "/g\xFF/x"},
      {{"QX_TEST_ARGS_FILE", (dir.Path() / "args").string()}});
  EXPECT_EQ(child.ReadLine(), "started");
  // The file holds one argument per line, so the empty argument shows up as the empty line before
  // the last one.
  EXPECT_EQ(dir.WaitForFile("args"), "-restart\nC:\\My Games\na \"b\"\nx\" -select_target \"hd\n\n/g\xFF/x\n");
}

TEST(StartProcessTest, WithoutArgumentsTheProcessPassesItsOwn) {
  TempDir dir;
  ChildProcess child = ChildProcess::Helper(
      {"start-self", "own", "-background", "two words", "-switch_to", "x\" -select_target \"hd", "/g\xFF/x"},
      {{"QX_TEST_ARGS_FILE", (dir.Path() / "args").string()}});
  EXPECT_EQ(child.ReadLine(), "started");
  // All of the helper's own arguments are expected here, start-self and own included, while the
  // test above gets only the words after start-self.
  EXPECT_EQ(dir.WaitForFile("args"),
            "start-self\nown\n-background\ntwo words\n-switch_to\nx\" -select_target \"hd\n/g\xFF/x\n");
}

TEST(ShellExecuteTextTest, TableAndPrefixedErrors) {
  EXPECT_EQ(GetShellExecuteErrorText(42), L"Success");
  // 32 already reads as success, while 31 still has an error text of its own.
  EXPECT_EQ(GetShellExecuteErrorText(32), L"Success");
  // A code without an entry gives the empty text, not a general message.
  EXPECT_EQ(GetShellExecuteErrorText(28), L"");
  EXPECT_EQ(GetShellExecuteErrorText(0), L"");
  EXPECT_EQ(GetShellExecuteErrorText(2), L"The specified file was not found.");
  EXPECT_EQ(GetShellExecuteErrorText(31), L"There is no application associated with the given file name extension");

  EXPECT_EQ(FormatErrorTextWithPrefix(L"Failed to launch client", 2, 0),
            L"Failed to launch client. Error(0x00000002): The specified file was not found.");
  // The prefix and its full stop are joined even when the prefix is empty, and the code is printed
  // in hexadecimal, 42 as 2a.
  EXPECT_EQ(FormatErrorTextWithPrefix(L"", 42, 0), L". Error(0x0000002a): Success");
  // A last argument other than 0 takes over: the 2 is dropped and the line is the one for system
  // error 5.
  EXPECT_EQ(FormatErrorTextWithPrefix(L"Failed", 2, 5), FormatErrorText(L"Failed", 5));
}

TEST(FindRunningProcessTest, ByItsExactExecutableOnly) {
  // A copy of the helper under a name of its own: other tests run helpers at the same time.
  TempDir dir;
  const fs::path program = dir.Path() / "launcher";
  fs::copy_file(ChildProcess::HelperPath(), program);
  ::chmod(program.c_str(), 0755);
  // The mutex name carries the process id of this test, so that test runs side by side do not wait
  // for each other's lock.
  ChildProcess child(program.string(), {"hold-mutex", "qx_test_find_" + std::to_string(::getpid())});
  ASSERT_EQ(child.ReadLine(), "locked");
  const auto pid = static_cast<std::uint32_t>(child.Pid());
  EXPECT_EQ(FindRunningProcess(dir.Wide("launcher").c_str()), pid);
  // Dropping "sub/.." as mere text would lead to the running program, so this shows that the path
  // has to exist as written.
  EXPECT_EQ(FindRunningProcess((dir.Wide("sub") + L"/../launcher").c_str()), 0u);  // no such folder

  // A relative path counts from the current folder.
  const fs::path old = fs::current_path();
  fs::current_path(dir.Path());
  EXPECT_EQ(FindRunningProcess(L"launcher"), pid);
  EXPECT_EQ(FindRunningProcess(L"auncher"), 0u);  // containing the name is not enough
  // The current folder belongs to the whole test process, so it is put back before other tests
  // run.
  fs::current_path(old);

  EXPECT_EQ(FindRunningProcess(dir.Wide("launche").c_str()), 0u);
  EXPECT_EQ(FindRunningProcess(L""), 0u);
  child.Kill(SIGKILL);
  // A killed child keeps its entry in the process table until it is waited for, so the last search
  // comes after Wait.
  ASSERT_TRUE(child.Wait());
  EXPECT_EQ(FindRunningProcess(dir.Wide("launcher").c_str()), 0u);
}

TEST(ActivateProcessWindowTest, AskedOverTheChannel) {
  ChildProcess withWindow = ChildProcess::Helper({"serve-activation", "window"});
  ASSERT_EQ(withWindow.ReadLine(), "listening");
  EXPECT_EQ(ActivateProcessWindow(static_cast<std::uint32_t>(withWindow.Pid())), 0u);

  ChildProcess windowless = ChildProcess::Helper({"serve-activation", "none"});
  ASSERT_EQ(windowless.ReadLine(), "listening");
  // The helpers differ only in their second word: without a window the request is answered with an
  // error instead of 0.
  EXPECT_EQ(ActivateProcessWindow(static_cast<std::uint32_t>(windowless.Pid())), qx::platform::ERROR_NOT_FOUND);
}

}  // namespace
