#include "Base/ExitStatus.h"

#include <gtest/gtest.h>

#include "Base/ExitCode.h"

namespace {

std::uint32_t Word(std::uint32_t mode, std::uint32_t reason, std::uint32_t result) {
  ExitCode code(mode, reason);
  code.SetResult(result);
  return code.Word();
}

TEST(ExitStatusTest, StatusTable) {
  const struct {
    std::uint32_t word;
    int status;
    bool updateFailed = false;
  } cases[] = {
      {Word(0, EXIT_REASON_USER_CLOSED, 0), 0},
      {Word(3, EXIT_REASON_IDLE_SHUTDOWN, 0), 0},
      {Word(0, EXIT_REASON_SELF_RESTART, 0), 0},
      {Word(0, EXIT_REASON_USER_STARTED_GAME, 0), 0},
      {Word(0, EXIT_REASON_OPERATION_FINISHED, 0), 0},
      {Word(0, EXIT_REASON_UNHANDLED_EXCEPTION, 0), 6},
      {Word(0, EXIT_REASON_RESTART_AFTER_EXCEPTION, 0), 7},
      {Word(0, EXIT_REASON_OTHER_APP_RUNNING, 0), 16},
      {Word(0, EXIT_REASON_INVALID_SPECIFICATION, 0), 19},
      {Word(2, EXIT_REASON_OPERATION_FINISHED, 100), 0},
      {Word(2, EXIT_REASON_OPERATION_FINISHED, 200), 1},
      {Word(2, EXIT_REASON_OPERATION_FINISHED, 400), 2},
      {Word(2, EXIT_REASON_OPERATION_CANCELED, 300), 3},
      // No check result (a failed start, a lost check): the answer of a failed check.
      {Word(2, EXIT_REASON_UNHANDLED_EXCEPTION, 0), 2},
      {Word(2, EXIT_REASON_INIT_FAILED, 0), 2},
      {Word(2, EXIT_REASON_INVALID_SPECIFICATION, 0), 2},
      {0x00000080u, 2},  // a bare word 0 with the mode put in
      {Word(4, EXIT_REASON_OPERATION_FINISHED, 0), 0},
      {Word(4, EXIT_REASON_OPERATION_FINISHED, 5), 1},
      // A run that closed itself when idle while its update had failed: the same word, status 5.
      {Word(3, EXIT_REASON_IDLE_SHUTDOWN, 0), 5, true},
      {Word(0, EXIT_REASON_IDLE_SHUTDOWN, 0), 5, true},
      {Word(3, EXIT_REASON_USER_CLOSED, 0), 0, true},
      {Word(2, EXIT_REASON_OPERATION_FINISHED, 100), 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcessExitStatus(c.word, c.updateFailed), c.status) << std::hex << c.word << " " << c.updateFailed;
  }
}

}  // namespace
