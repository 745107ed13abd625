// The normalisation of version texts shared by the update query and the start-up.
#include <gtest/gtest.h>

#include <vector>

#include "Actions/ActionGetUpdateInfo.h"

namespace {

using qx::String;

TEST(NormalizeVersionTest, Table) {
  struct Case {
    const wchar_t* part;
    const wchar_t* version;
    const wchar_t* expected;
  };
  const std::vector<Case> cases = {
      {L"content", L"007.12", L"7.12"},
      {L"content", L"000.5", L"0.5"},
      {L"content", L"0.5", L"0.5"},
      {L"content", L"12.3", L"12.3"},
      {L"content", L"1.2.3", L"1.2.3"},
      {L"content", L"10203.456", L"10203.456"},
      {L"Content", L"007.12", L"007.12"},  // the part name is compared exactly
      {L"client", L"10203.456", L"1.2.3.456"},
      {L"client", L"00000.7", L"0.0.0.7"},
      {L"launcher", L"12345.0", L"1.23.45.0"},
      {L"launcher", L"1234.5", L"1234.5"},
      {L"launcher", L"123456.7", L"123456.7"},
      {L"launcher", L"10203.", L"10203."},
      {L"launcher", L"10203.456 ", L"10203.456 "},
      {L"client", L"007.12", L"007.12"},
      {L"client", L"0.UNKNOWN.1", L"unknown"},
      {L"content", L"0.unknown", L"unknown"},
      {L"hdcontent", L"0.Unknown-beta", L"unknown"},
      {L"client", L"unknown", L"unknown"},
      {L"client", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActionGetUpdateInfo::normalizeVersion(c.part, c.version), String(c.expected))
        << String(c.part).ToUtf8() << " " << String(c.version).ToUtf8();
  }
}

}  // namespace
