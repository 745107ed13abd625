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

// File names and arguments are bytes: every byte string comes back as it was, the
// undecodable bytes held as U+DC80..U+DCFF; valid UTF-8 reads as its characters.
TEST(PlatformTextTest, SystemBytesRoundTrip) {
  const struct {
    const char* name;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"ascii", "game/altv_launcher", L"game/altv_launcher"},
      {"valid UTF-8", "\xC3\xA9\xF0\x9F\x98\x80", L"\u00E9\U0001F600"},
      {"lone 0xFF in a folder name", "game\xFF/x", L"game\xDCFF/x"},
      {"lone continuation byte", "\x80", L"\xDC80"},
      {"truncated sequence then text", "\xE2\x82z", L"\xDCE2\xDC82z"},
      {"overlong form", "\xC0\x80", L"\xDCC0\xDC80"},
      {"encoded surrogate", "\xED\xB2\x80", L"\xDCED\xDCB2\xDC80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},
      {"the replacement character itself", "\xEF\xBF\xBD", L"\uFFFD"},
      {"Latin-1 name", "M\xFCller", L"M\xDCFCller"},
      {"empty", "", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromSystemBytes(c.bytes), c.text);
    EXPECT_EQ(ToSystemBytes(c.text), c.bytes);
  }
}

// What leaves for others stays valid Unicode: an escaped byte is U+FFFD in UTF-8 and
// UTF-16, and shown as "\xFF" where a reader should still see it; documents read as
// UTF-8 keep U+FFFD for invalid bytes.
TEST(PlatformTextTest, EscapedBytesNeverLeaveAsLoneSurrogates) {
  const std::wstring name = FromSystemBytes("game\xFF");
  EXPECT_EQ(ToUtf8(name), "game\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf16(name), u"game\xFFFD");
  EXPECT_EQ(ShowEscapedBytes(name + L" \u00E9\xDCA0"), L"game\\xFF \u00E9\\xA0");
  EXPECT_EQ(FromUtf8("game\xFF"), L"game\uFFFD");
  // A lone surrogate that stands for no byte cannot be a file name's byte.
  EXPECT_EQ(ToSystemBytes(L"a\xD800" L"b\xDC7F"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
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
