// The hand-over of a process to a restarted launcher at its exit: a real process
// builds the process-wide objects, names the program that takes it over and ends.
// The program runs in that same process once every object is gone; one that cannot
// run leaves the word and the status of a restarted run that failed to start.
#include "App/ProcessHandOver.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "App/ProcessObjects.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::stringstream stream(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// What the process says before the program takes over: that it handed over, then each
// object's end, the last built first.
std::vector<std::string> SaidBeforeTheHandOver() {
  std::vector<std::string> said = {"handed over"};
  std::size_t count = 0;
  const qx::app::ProcessObject* objects = qx::app::ProcessObjects(&count);
  for (std::size_t i = count; i-- > 0;) said.push_back(std::string("teardown ") + objects[i].name);
  said.push_back("late lines queued: 0");
  return said;
}

TEST(ProcessHandOverTest, TheProgramTakesTheProcessOverOnceEverythingIsGone) {
  qx::test::ChildProcess child =
      qx::test::ChildProcess::Helper({"hand-over", "/bin/sh", "-c", "echo \"taken over by $$ with $1\"; exit 5", "sh",
                                      "two words"});
  std::vector<std::string> expected = SaidBeforeTheHandOver();
  expected.push_back("taken over by " + std::to_string(child.Pid()) + " with two words");
  EXPECT_EQ(Lines(child.ReadAll()), expected);
  const std::optional<int> status = child.Wait();
  ASSERT_TRUE(status.has_value());
  // The program's status, not the status the process was ending with (3).
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 5) << *status;
}

TEST(ProcessHandOverTest, AProgramThatCannotTakeOverEndsTheProcessAsARestartThatFailedToStart) {
  qx::test::TempDir dir;
  qx::test::ChildProcess child = qx::test::ChildProcess::Helper({"hand-over", (dir.Path() / "missing").string()});
  std::vector<std::string> expected = SaidBeforeTheHandOver();
  expected.push_back("exit_code=0x010000C9");
  EXPECT_EQ(Lines(child.ReadAll()), expected);
  const std::optional<int> status = child.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 9) << *status;
}

}  // namespace
