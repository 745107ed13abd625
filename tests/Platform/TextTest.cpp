#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "Platform/Errors.h"
#include "Platform/Paths.h"

namespace {

using namespace qx::platform;

TEST(PlatformTextTest, Utf16OfCodePointsBeyondTheBasicPlane) {
  EXPECT_EQ(ToUtf16(L"\U0001F600"), u"\xD83D\xDE00");
  EXPECT_EQ(ToUtf16LeBytes(L"A\u20AC"), std::string("A\0\xAC\x20", 4));
  EXPECT_EQ(FromUtf16(u"\xD83D\xDE00x"), L"\U0001F600x");
  EXPECT_EQ(FromUtf16(u"\xD83D"), L"\uFFFD");
}

TEST(PlatformTextTest, Utf8RoundTripAndReplacement) {
  bool ok = false;
  EXPECT_EQ(FromUtf8("\xF0\x9F\x98\x80", &ok), L"\U0001F600");
  EXPECT_TRUE(ok);
  EXPECT_EQ(FromUtf8("\xE2\x82", &ok), L"\uFFFD");
  EXPECT_FALSE(ok);
  EXPECT_EQ(FromUtf8("\xC0\x80z", &ok), L"\uFFFD\uFFFDz");  // overlong forms are invalid here
  EXPECT_EQ(ToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(PlatformErrorsTest, ErrnoMapsOntoWindowsNumbers) {
  EXPECT_EQ(ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ErrorFromErrno(ENOTDIR), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ErrorFromErrno(ENOSPC), ERROR_DISK_FULL);
  EXPECT_EQ(ErrorFromErrno(EEXIST), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ErrorFromErrno(ENOTEMPTY), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(ErrorFromErrno(ENAMETOOLONG), ERROR_FILENAME_EXCED_RANGE);
  SetLastErrorFromErrno(EACCES);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SystemErrorMessage(ERROR_ACCESS_DENIED).empty());
  EXPECT_EQ(SystemErrorMessage(ERROR_ACCESS_DENIED), SystemErrorMessage(0x80070005));
  EXPECT_TRUE(SystemErrorMessage(0x12345).empty());
}

TEST(PlatformPathsTest, NativeFileNames) {
  EXPECT_EQ(NativeFileName(L"altivane.exe"), L"altivane");
  EXPECT_EQ(NativeFileName(L"QuorvexGameUpdater.EXE"), L"QuorvexGameUpdater");
  EXPECT_EQ(NativeFileName(L"7z.dll"), L"7z.so");
  EXPECT_EQ(NativeFileName(L"launcher.cfg"), L"launcher.cfg");
}

}  // namespace
