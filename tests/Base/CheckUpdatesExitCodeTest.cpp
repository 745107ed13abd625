/*
 * Pins how the result in bits 12 to 23 of an exit word splits into a status and an error, and the
 * log line made from both. Describe, GetStatus and GetError take the whole word, while the text
 * functions take a part already split off.
 */
#include "Base/CheckUpdatesExitCode.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckUpdatesExitCodeTest, DescribeExamples) {
  const struct {
    std::uint32_t word;
    const wchar_t* line;
  } cases[] = {
      {0x010c8091, L"Exit status: updates exist. Code: 0x010c8091"},
      {0x01195091, L"Exit status: check failed. Error(5): unknown. Code: 0x01195091"},
      {0x01190091, L"Exit status: check failed. Code: 0x01190091"},
      {0x00000000, L"Exit status: undefined. Code: 0x00000000"},
      {0x01064091, L"Exit status: up to date. Code: 0x01064091"},
      {0x0112C091, L"Exit status: check interrupted. Code: 0x0112c091"},
      // 250: status 200, its error part is not shown.
      {0x010FA091, L"Exit status: updates exist. Code: 0x010fa091"},
      // 4095: status 400, error 95.
      {0x01FFF091, L"Exit status: check failed. Error(95): unknown. Code: 0x01fff091"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckUpdatesExitCode::Describe(c.word), c.line);
}

TEST(CheckUpdatesExitCodeTest, StatusAndErrorParts) {
  // The error is what remains after the hundreds, 50 of 250 and 95 of 4095. The status is the
  // hundreds but stops at 400, although 4095 holds 4000.
  EXPECT_EQ(CheckUpdatesExitCode::GetStatus(250u << 12), 200u);
  EXPECT_EQ(CheckUpdatesExitCode::GetError(250u << 12), 50u);
  EXPECT_EQ(CheckUpdatesExitCode::GetStatus(4095u << 12), 400u);
  EXPECT_EQ(CheckUpdatesExitCode::GetError(4095u << 12), 95u);
  EXPECT_EQ(CheckUpdatesExitCode::StatusText(150), L"undefined");
  EXPECT_EQ(CheckUpdatesExitCode::ErrorText(0), L"undefined");
}

}  // namespace
