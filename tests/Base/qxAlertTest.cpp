/*
 * Checks what the exceptions carry: code, message, throw site, and the operation and paths a
 * file-operation exception adds. The first case throws through the macro so that the recorded site
 * can be checked; the others construct exceptions directly and compare their getters with exact
 * strings.
 */
#include "Base/qxAlert.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Platform/Errors.h"

namespace {

using namespace qx;

TEST(AlertTest, SysExceptionCarriesCodeMessageAndSite) {
  try {
    QX_THROW_SYS(platform::ERROR_ACCESS_DENIED);
  } catch (const SysException& e) {
    EXPECT_STREQ(e.GetName(), L"system error");
    EXPECT_EQ(e.GetCode(), 5u);
    EXPECT_FALSE(e.GetMessage().empty());
    EXPECT_EQ(e.GetDetail(), String::Format(L"(0x5)\"%s\"", e.GetMessage()));
    EXPECT_NE(String(e.GetFile()).find(L"qxAlertTest.cpp"), std::wstring::npos);
    EXPECT_GT(e.GetLine(), 0);
    EXPECT_NE(String(e.GetSignature()).find(L"TestBody"), std::wstring::npos);
    EXPECT_EQ(e.GetCategory(), 1);
    return;
  }
  FAIL() << "nothing thrown";
}

TEST(AlertTest, SysExceptionWithoutSystemTextEndsInEmptyQuotes) {
  // Null file and signature are accepted, and the null file reads back as an empty string.
  const SysException e(0x12345, nullptr, 0, nullptr);
  EXPECT_TRUE(e.GetMessage().empty());
  EXPECT_EQ(e.GetDetail(), L"(0x12345)\"\"");
  EXPECT_STREQ(e.GetFile(), L"");
}

TEST(AlertTest, FileOperationExceptionNamesAndDetails) {
  // A scan has no name of its own and falls back to the generic one.
  const utils::SysFOException scan(2, utils::SYS_FO_SCAN, L"/a", nullptr, nullptr, 0, nullptr);
  EXPECT_STREQ(scan.GetName(), L"unknown operation");

  // An empty destination drops the "to" part from the detail.
  const utils::SysFOException del(2, utils::SYS_FO_DELETE_FILE, L"/g/a.txt", L"", nullptr, 0, nullptr);
  EXPECT_STREQ(del.GetName(), L"delete file");
  EXPECT_EQ(del.GetDetail(), String::Format(L"\"/g/a.txt\"\r\nsystem error: (0x2)\"%s\"", del.GetMessage()));

  const utils::SysFOException copy(5, utils::SYS_FO_COPY_FILE, L"/g/a", L"/g/b", nullptr, 0, nullptr);
  EXPECT_EQ(copy.GetDetail(), String::Format(L"\"/g/a\" to \"/g/b\"\r\nsystem error: (0x5)\"%s\"", copy.GetMessage()));

  // The clone arrives as a pointer to the base, so the cast proves that it kept its derived type.
  const std::unique_ptr<Alert> clone = copy.Clone();
  const auto* same = dynamic_cast<const utils::SysFOException*>(clone.get());
  ASSERT_NE(same, nullptr);
  EXPECT_STREQ(same->GetName(), L"copy file");
  EXPECT_EQ(same->GetSource(), L"/g/a");
  EXPECT_EQ(same->GetDestination(), L"/g/b");
}

TEST(AlertTest, SaveFailureNamesTheDataFile) {
  const UsrException e(L"Save config file", L"/games/altv/launcher.cfg", 0, nullptr);
  EXPECT_STREQ(e.GetFile(), L"/games/altv/launcher.cfg");
  EXPECT_EQ(e.GetLine(), 0);
  EXPECT_STREQ(e.GetName(), L"unexpected error");
  EXPECT_EQ(e.GetDetail(), L"Save config file");
}

}  // namespace
