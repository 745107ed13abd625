/*
 * Checks the 32-bit exit word in both directions, built through constructors and setters and read
 * back through FromWord. The reason sits in bits 0 to 5, the mode from bit 6 and the result in
 * bits 12 to 23, below a top byte of 0x01. The texts for reasons, modes and auto-update types are
 * compared in full.
 */
#include "Base/ExitCode.h"

#include <gtest/gtest.h>

#include "Base/AutoUpdateType.h"

namespace {

TEST(ExitCodeTest, ExamplesRenderExactly) {
  ExitCode idle(LAUNCHER_MODE_BACKGROUND, EXIT_REASON_IDLE_SHUTDOWN);
  EXPECT_EQ(idle.Word(), 0x010000C5u);
  EXPECT_EQ(idle.ToString(), L"Mode: background; Reason: idle shutdown; Code: 0x010000C5");

  ExitCode refused(EXIT_REASON_OTHER_APP_RUNNING);
  EXPECT_EQ(refused.Word(), 0x01000010u);
  EXPECT_EQ(refused.ToString(), L"Reason: other app is running; Code: 0x01000010");

  ExitCode init(EXIT_REASON_INIT_FAILED);
  EXPECT_EQ(init.Word(), 0x01000009u);
  init.SetMode(LAUNCHER_MODE_BACKGROUND);
  EXPECT_EQ(init.Word(), 0x010000C9u);

  ExitCode found(LAUNCHER_MODE_CHECK_UPDATES, EXIT_REASON_OPERATION_FINISHED);
  found.SetResult(200);
  // 200 << 12 is 0xC8000, mode 2 << 6 is 0x80 and reason 17 is 0x11; with the top byte they make
  // 0x010C8091.
  EXPECT_EQ(found.Word(), 0x010C8091u);
  EXPECT_EQ(found.GetResult(), 200u);
}

TEST(ExitCodeTest, ValidityAndOutOfRangeFields) {
  const ExitCode zero = ExitCode::FromWord(0);
  EXPECT_TRUE(zero.IsValid());
  EXPECT_EQ(zero.GetReason(), 0u);
  EXPECT_EQ(zero.GetMode(), 0u);
  EXPECT_EQ(zero.ToString(), L"Code: 0x00000000");

  // Without the top byte the fields are not taken from the word: both getters answer 1, the
  // unknown value, though the mode bits hold 2.
  const ExitCode untagged = ExitCode::FromWord(0x80);
  EXPECT_FALSE(untagged.IsValid());
  EXPECT_EQ(untagged.GetReason(), 1u);
  EXPECT_EQ(untagged.GetMode(), 1u);
  EXPECT_EQ(untagged.ToString(), L"Unexpected code: 0x00000080");

  EXPECT_TRUE(ExitCode::FromWord(1).IsValid());

  const ExitCode reason20 = ExitCode::FromWord(0x01000014);
  EXPECT_TRUE(reason20.IsValid());
  EXPECT_EQ(reason20.GetReason(), 1u);
  EXPECT_EQ(reason20.ToString(), L"Reason: unknown; Code: 0x01000014");

  EXPECT_EQ(ExitCode::FromWord(0x01000140).ToString(), L"Mode: unknown; Code: 0x01000140");  // mode 5

  ExitCode cut(EXIT_REASON_USER_CLOSED);
  // 64 needs a seventh bit, which belongs to the mode. The reason must come out as 0, as must a
  // result of 4096, one past its 12 bits.
  cut.SetReason(64);
  EXPECT_EQ(cut.Word() & 0x3Fu, 0u);
  cut.SetResult(4096);
  EXPECT_EQ(cut.GetResult(), 0u);
}

TEST(ExitCodeTest, ReasonModeAndAutoUpdateTexts) {
  EXPECT_EQ(ExitReasonToString(6), L"close after unhandled exception occurred");
  EXPECT_EQ(ExitReasonToString(7), L"restart after unhandled exception occurred");
  EXPECT_EQ(ExitReasonToString(19), L"operation has invalid specification");
  EXPECT_EQ(ExitReasonToString(1), L"unknown");
  EXPECT_EQ(ExitReasonToString(12), L"unknown");
  EXPECT_EQ(LauncherModeToSwitch(0), L"");
  EXPECT_EQ(LauncherModeToSwitch(2), L"-check_updates");
  EXPECT_EQ(LauncherModeToSwitch(3), L"-background");
  EXPECT_EQ(LauncherModeToSwitch(4), L"-openports");
  EXPECT_EQ(LauncherModeToSwitch(1), L"unknown");
  EXPECT_EQ(AutoUpdateTypeToString(0), L"default-disabled(0)");
  EXPECT_EQ(AutoUpdateTypeToString(2), L"install(2)");
  EXPECT_EQ(AutoUpdateTypeToString(3), L"check(3)");
  EXPECT_EQ(AutoUpdateTypeToString(9), L"invalid(9)");
  EXPECT_EQ(ClampAutoUpdateType(0), 1);
  EXPECT_EQ(ClampAutoUpdateType(3), 3);
  EXPECT_EQ(ClampAutoUpdateType(4), 4);
  EXPECT_EQ(ClampAutoUpdateType(0xFFFFFFFFu), 4);
}

}  // namespace
