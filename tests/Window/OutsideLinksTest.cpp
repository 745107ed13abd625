// What the page may have opened outside the launcher: web addresses, mail
// addresses made safe, and files of the game folder only; and the view's
// redirects, of which only web addresses are opened.
#include "Window/OutsideLinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/qxPathVariables.h"
#include "Window/PageCommandFixture.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::String;

class OutsideLinksTest : public qx::test::PageCommandFixture {};

// Three of the eight commands open something: the https address, the one with HTTP in capitals,
// which is passed on as written, and the mail address. "http:relative" lacks the two slashes, the
// plus sign decodes to a leading blank, and a missing uri opens nothing. The opened addresses are
// compared once at the end, so their order counts too.
TEST_F(OutsideLinksTest, OnlyWebAddressesAndMailAreOpened) {
  for (const char* body : {"cmd=PCMD_ON_OPEN_URI&uri=https%3A%2F%2Fexample.com%2Fa%3Fb%3Dc",
                           "cmd=PCMD_ON_OPEN_URI&uri=HTTP%3A%2F%2Fexample.com%2F", "cmd=PCMD_ON_OPEN_URI&uri=file%3A%2F%2F%2Fetc%2Fpasswd",
                           "cmd=PCMD_ON_OPEN_URI&uri=javascript%3Aalert(1)", "cmd=PCMD_ON_OPEN_URI&uri=http%3Arelative",
                           "cmd=PCMD_ON_OPEN_URI&uri=+http%3A%2F%2Fpadded%2F", "cmd=PCMD_ON_OPEN_URI",
                           "cmd=PCMD_ON_MAILTO&addr=support%40example.com"}) {
    Send(body);
  }
  EXPECT_EQ(System().OpenedUris(), (std::vector<std::wstring>{L"https://example.com/a?b=c", L"HTTP://example.com/",
                                                              L"mailto:support@example.com"}));
}

// The posted text is decoded first and then encoded again for the mailto address. A bare plus sign
// arrives as a blank and becomes %20, while %2B arrives as a plus sign and stays one. Question
// mark, ampersand and equals sign are encoded, so text after the address cannot become a mail body
// or a further recipient field. Line breaks stay encoded as well.
TEST_F(OutsideLinksTest, MailAddressesArePercentEncoded) {
  const struct {
    const char* addr;  // as the page posts it
    const wchar_t* opened;
  } cases[] = {
      {"support%40example.com", L"mailto:support@example.com"},
      {"a.b-c_d~e%2Bf%40example.com", L"mailto:a.b-c_d~e+f@example.com"},
      {"a%40b.com%2Cc%40d.com", L"mailto:a@b.com,c@d.com"},
      {"x%40y.com%3Fbody%3Dhi%26cc%3Devil%40z.com", L"mailto:x@y.com%3Fbody%3Dhi%26cc%3Devil@z.com"},
      {"100%25%40y.com", L"mailto:100%25@y.com"},
      {"a+b%40y.com", L"mailto:a%20b@y.com"},
      {"a%3Ab%40y.com%3A25", L"mailto:a:b@y.com%3A25"},
      {"a%23b%2Fc%5B%5D%3B%40y.com", L"mailto:a%23b%2Fc%5B%5D%3B@y.com"},
      {"%22q%22%3C%3E%40y.com", L"mailto:%22q%22%3C%3E@y.com"},
      {"j%C3%BCrgen%40y.com", L"mailto:j%C3%BCrgen@y.com"},
      {"%0D%0Abcc%40y.com", L"mailto:%0D%0Abcc@y.com"},
  };
  for (const auto& c : cases) {
    // Each case must see only the address that it opened itself.
    System().ClearOpenedUris();
    Send(std::string("cmd=PCMD_ON_MAILTO&addr=") + c.addr);
    EXPECT_EQ(System().OpenedUris(), (std::vector<std::wstring>{c.opened})) << c.addr;
  }
}

TEST_F(OutsideLinksTest, LocalFilesOpenOnlyInsideTheGameFolder) {
  std::filesystem::create_directories(dir.Path() / "docs");
  std::ofstream(dir.Path() / "readme.txt") << "x";
  std::ofstream(dir.Path() / "docs" / "my notes.txt") << "x";
  // By its name this path lies in the game folder, but the link leads out of it. Comparing path
  // text alone would let "outside/passwd" through.
  std::filesystem::create_symlink("/etc", dir.Path() / "outside");
  const String folder = qx::utils::PathVariables::Instance().GetWorkingDir();
  struct Case {
    const char* file;  // as the page posts it
    String opened;     // empty: nothing is opened
  };
  // %25 decodes to a percent sign and %5C to a backslash, so the first case arrives as
  // %WORKING_DIR%\readme.txt and opens with a forward slash. A file that does not exist yet may be
  // opened. Refused are paths with "..", the folder itself, an unknown or unclosed variable, and
  // paths that do not start with the variable.
  const Case cases[] = {
      {"%25WORKING_DIR%25%5Creadme.txt", L"file://" + folder + L"/readme.txt"},
      {"%25WORKING_DIR%25/docs/my+notes.txt", L"file://" + folder + L"/docs/my%20notes.txt"},
      {"%25WORKING_DIR%25/not_yet_there.txt", L"file://" + folder + L"/not_yet_there.txt"},
      {"%25WORKING_DIR%25/../readme.txt", L""},
      {"%25WORKING_DIR%25/docs/../../etc/passwd", L""},
      {"%25WORKING_DIR%25/outside/passwd", L""},
      {"%25WORKING_DIR%25", L""},
      {"%25NO_SUCH_PATH%25/readme.txt", L""},
      {"%25WORKING_DIR/readme.txt", L""},
      {"/etc/passwd", L""},
      {"readme.txt", L""},
      {"", L""},
  };
  for (const Case& c : cases) {
    System().ClearOpenedUris();
    Send(std::string("cmd=PCMD_ON_OPEN_LOCAL_URI&file=") + c.file);
    // An empty expected address stands for a refusal, where the list must be empty and not hold an
    // empty string.
    if (c.opened.empty()) {
      EXPECT_TRUE(System().OpenedUris().empty()) << c.file;
    } else {
      EXPECT_EQ(System().OpenedUris(), (std::vector<std::wstring>{c.opened})) << c.file;
    }
  }
  // Nine of the cases are refused and the log is not cleared between them. Eight lines are enough,
  // so the test does not insist on a line for every refusal.
  EXPECT_GE(log.Count(1, L"Not a file of the game folder, not opened"), 8u);
}

TEST_F(OutsideLinksTest, RedirectOpensOnlyWebAddresses) {
  for (const wchar_t* url : {L"https://www.example.com/a?b=c", L"mailto:someone@example.com", L"file:///tmp/x",
                             L"http:relative", L"  http://padded.example/"}) {
    // The message is handled only in Pump, after the loop, so it carries a String of its own from
    // the heap instead of a pointer to a local one. The function passed along knows how to delete
    // it.
    window->PostMessage(WM_USER_ON_REDIRECT, reinterpret_cast<std::uintptr_t>(new String(url)), 0,
                        [](std::uintptr_t p) { delete reinterpret_cast<String*>(p); });
  }
  Pump();
  // A redirect is narrower than the page's own commands: the mail address, which PCMD_ON_MAILTO
  // would open, is dropped here.
  EXPECT_EQ(System().OpenedUris(), (std::vector<std::wstring>{L"https://www.example.com/a?b=c"}));
}

}  // namespace
