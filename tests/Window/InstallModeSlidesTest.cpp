// The install-mode slides: the check of their version file, the rewriting of their
// references into addresses inside the game folder, and their way to the page's
// carousel on the headless window.
#include "Window/InstallModeSlides.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/qxPathVariables.h"
#include "Config/PreferencesTestSupport.h"
#include "Platform/Text.h"
#include "Support/HeadlessWindows.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::platform::HeadlessHtmlView;

// Joins a preferences store and captured log with the headless window, and gives each test its own
// game folder. The window itself is made only by the tests that call MakeWindow.
class InstallModeSlidesTest : public qx::test::PreferencesTest, protected qx::test::HeadlessWindowHarness {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    // A game folder whose name would be read as format escapes by a pattern replacement.
    game = dir.Path() / "my $1 game$&";
    fs::create_directories(game / "install" / "common");
    fs::create_directories(game / "install" / "slides" / "img");
    // The path variables are one object for the whole process, so they are pointed at this test's
    // folder before any slide code runs.
    qx::utils::PathVariables::Instance().Init(game.wstring(), qx::test::kLauncherName);
  }

  void WriteVersion(const std::string& content) const {
    // Binary mode writes the bytes as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is read.
    std::ofstream(game / "install" / "common" / "version.xml", std::ios::binary) << content;
  }
  void WriteSlides(const std::string& content) const {
    std::ofstream(game / "install" / "slides" / "slides.html", std::ios::binary) << content;
  }
  std::vector<HeadlessHtmlView::Call> Carousels() {
    std::vector<HeadlessHtmlView::Call> calls;
    // The view records every script call, and the other ones are of no interest here.
    for (const auto& call : View().Calls()) {
      if (call.name == L"setCarousel") calls.push_back(call);
    }
    return calls;
  }
  // The file:// address of a path below the game folder.
  std::wstring Address(const std::wstring& below) const {
    // Only the characters that the test folder's name needs are encoded, so my $1 game$& becomes
    // my%20%241%20game%24%26. Other escapes, such as %3A, have to be written out by the caller.
    std::wstring encoded;
    for (const wchar_t c : game.wstring() + below) {
      if (c == L' ') encoded += L"%20";
      else if (c == L'$') encoded += L"%24";
      else if (c == L'&') encoded += L"%26";
      else encoded += c;
    }
    return L"file://" + encoded;
  }

  fs::path game;
};

TEST_F(InstallModeSlidesTest, TheVersionFileDecidesAndAnUnusableSetupResetsThePath) {
  struct Case {
    const char* name;
    const wchar_t* installMode;
    const char* version;  // null: no version file
    bool usable;
    const wchar_t* installModeAfter;
    std::vector<qx::test::LogEntry> logged;
  };
  // Version 7 is accepted and version 6 refused without a message, while an unreadable or missing
  // file is also logged. A refusal resets the path to unknown, except that an empty path stays
  // empty.
  const std::vector<Case> cases = {
      {"version 7", L"install/slides/slides.html", "<version>7</version>", true, L"install/slides/slides.html", {}},
      {"version 6", L"install/slides/slides.html", "<version>6</version>", false, L"unknown", {}},
      {"no version node", L"install/slides/slides.html", "<other>7</other>", false, L"unknown", {}},
      {"not a number",
       L"install/slides/slides.html",
       "<version>seven</version>",
       false,
       L"unknown",
       {{1, L"Node /version is not integer in install/common/version.xml"}}},
      {"not XML",
       L"install/slides/slides.html",
       "<version>7",
       false,
       L"unknown",
       {{1, L"Error during install mode version file install/common/version.xml parsing. Reset install mode."}}},
      {"no version file",
       L"install/slides/slides.html",
       nullptr,
       false,
       L"unknown",
       {{1, L"Install mode slides version file install/common/version.xml is unavailable. Reset install mode slides path."}}},
      {"no slides named", L"unknown", "<version>7</version>", false, L"unknown", {}},
      {"empty slides path", L"", "<version>7</version>", false, L"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case wrote; otherwise the case without a version file would find
    // the old one.
    fs::remove(game / "install" / "common" / "version.xml");
    if (c.version != nullptr) WriteVersion(c.version);
    Prefs()->SetInstallMode(c.installMode);
    // Cleared after the preference is set, so the comparison below sees only what the check itself
    // logged. It compares the whole list, so an extra message fails too.
    log.Clear();
    EXPECT_EQ(checkInstallModeCompatibility(), c.usable);
    EXPECT_EQ(Prefs()->GetInstallMode(), String(c.installModeAfter));
    EXPECT_EQ(log.Entries(), c.logged);
  }
}

TEST_F(InstallModeSlidesTest, AWorkingFolderOf199CharactersOrMoreIsRefused) {
  WriteVersion("<version>7</version>");
  // The two lengths lie on either side of the limit: 198 still passes and 199 is refused.
  for (const std::size_t length : {std::size_t{198}, std::size_t{199}}) {
    SCOPED_TRACE(length);
    // Only the working folder's length counts; the version file is read from the UNC form.
    const std::wstring longFolder = L"/" + std::wstring(length - 1, L'w');
    qx::utils::PathVariables::Instance().SetWorkingDir(longFolder.c_str());
    // The long folder does not exist on disk, so without this the version file could not be found
    // and the 198 case would fail for another reason.
    qx::utils::PathVariables::Instance().SetWorkingDirUnc(game.wstring().c_str());
    Prefs()->SetInstallMode(L"install/slides/slides.html");
    log.Clear();
    const bool usable = checkInstallModeCompatibility();
    EXPECT_EQ(usable, length == 198);
    EXPECT_EQ(log.Count(2, L"Launcher's working directory path length exceeds maximum for install mode slides (198). "
                           L"It is: 199. Install mode slides will be ignored"),
              length == 199 ? 1u : 0u);
    EXPECT_EQ(Prefs()->GetInstallMode(), String(usable ? L"install/slides/slides.html" : L"unknown"));
  }
}

TEST_F(InstallModeSlidesTest, ReferencesBecomeAddressesInsideTheGameFolder) {
  // References are resolved against the slides folder, while the game folder is the border they
  // may not cross.
  const String base = (game / "install" / "slides").wstring();
  const String folder = game.wstring();
  struct Case {
    const wchar_t* html;
    std::wstring rewritten;
  };
  // From install/slides, ../common/e.png climbs one step and lands in install/common. Two steps
  // reach the game folder itself, so the third in ../../../secret.png leaves it and the reference
  // becomes empty. Backslashes count as separators, and # stays a plain anchor but gains a space
  // before it. A quote that is never closed leaves the text as it was.
  const std::vector<Case> cases = {
      {L"<img src=\"img/a.png\">", L"<img src=\"" + Address(L"/install/slides/img/a.png") + L"\">"},
      {L"<a href=\"next.html\">", L"<a href=\"" + Address(L"/install/slides/next.html") + L"\">"},
      {L"<a href=\"#\">", L"<a href= \"#\">"},
      {L"<div style=\"background:url(img/b.png)\">",
       L"<div style=\"background:url(" + Address(L"/install/slides/img/b.png") + L")\">"},
      {L"x{background:url('img/c d.png')}", L"x{background:url('" + Address(L"/install/slides/img/c d.png") + L"')}"},
      {L"<img src=\"../common/e.png\">", L"<img src=\"" + Address(L"/install/common/e.png") + L"\">"},
      {L"<img src=\"..\\common\\f.png\">", L"<img src=\"" + Address(L"/install/common/f.png") + L"\">"},
      // Absolute references are prefixed all the same.
      {L"<img src=\"C:\\pics\\g.png\">", L"<img src=\"" + Address(L"/install/slides/C%3A/pics/g.png") + L"\">"},
      {L"<img src=\"/etc/h.png\">", L"<img src=\"" + Address(L"/install/slides/etc/h.png") + L"\">"},
      // References that leave the game folder are left out.
      {L"<img src=\"../../../secret.png\"><a href=\"../../..\">", L"<img src=\"\"><a href=\"\">"},
      {L"<img src=\"img/$1$&amp;.png\">", L"<img src=\"" + Address(L"/install/slides/img/%241%24%26amp%3B.png") + L"\">"},
      {L"<img src=\"unclosed", L"<img src=\"unclosed"},
  };
  for (const Case& c : cases) {
    log.Clear();
    EXPECT_EQ(std::wstring(RewriteSlideReferences(c.html, base, folder)), c.rewritten) << c.html;
  }
  // The log is cleared for each case, so this speaks for the last one alone: an unclosed reference
  // gives no warning.
  EXPECT_EQ(log.Count(1, L"leaves the game folder and is left out"), 0u);
  RewriteSlideReferences(L"<img src=\"../../../secret.png\">", base, folder);
  EXPECT_EQ(log.Count(1, L"Install mode slides reference \"../../../secret.png\" leaves the game folder and is left out"),
            1u);
}

// A game folder whose name is not UTF-8: the address holds the name's own byte.
TEST_F(InstallModeSlidesTest, AnAddressKeepsTheBytesOfAFolderNameThatIsNotUtf8) {
  const String folder(qx::platform::FromSystemBytes("/games/g\xFF"));
  // The single byte FF appears as %FF; encoding the character U+00FF as UTF-8 would give %C3%BF,
  // which names a different folder.
  EXPECT_EQ(std::wstring(RewriteSlideReferences(L"<img src=\"a.png\">", folder + L"/slides", folder)),
            L"<img src=\"file:///games/g%FF/slides/a.png\">");
}

TEST_F(InstallModeSlidesTest, TheLoadCommandShowsTheCheckedSlidesOnTheCarousel) {
  MakeWindow();
  WriteVersion("<version>7</version>");
  WriteSlides("<div class=\"b-carousel\"><img src=\"img/1.png\"><a href=\"#\">x</a></div>");
  // Written with backslashes on purpose: the slides must be found and their addresses built just
  // as with forward slashes.
  Prefs()->SetInstallMode(L"install\\slides\\slides.html");
  // The qualified name skips any override in the fake services and runs the base class's own
  // loading.
  services->LauncherWndServices::LoadInstallMode();
  Pump();
  const auto carousels = Carousels();
  ASSERT_EQ(carousels.size(), 1u);
  // The page receives the rewritten markup, with the image as a full address and the anchor still
  // pointing at #.
  EXPECT_EQ(carousels[0].args[0],
            L"<div class=\"b-carousel\"><img src=\"" + Address(L"/install/slides/img/1.png") + L"\"><a href= \"#\">x</a></div>");
  // The slides folder is the folder of the slides file, without the file's name.
  EXPECT_EQ(std::wstring(services->LauncherWndServices::GetSlidesFolder()), (game / "install" / "slides").wstring());
}

TEST_F(InstallModeSlidesTest, NothingIsShownForUnusableSlides) {
  MakeWindow();
  struct Case {
    const char* name;
    const char* version;
    const char* slides;  // null: no file
    const wchar_t* warning;
  };
  // Only the empty file has a warning to look for. A null warning means that the log is not
  // checked, not that it must be empty.
  const std::vector<Case> cases = {
      {"empty slides file", "<version>7</version>", "", L"read file: "},
      {"no slides file", "<version>7</version>", nullptr, nullptr},
      {"wrong version", "<version>6</version>", "<div class=\"b-carousel\"></div>", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteVersion(c.version);
    fs::remove(game / "install" / "slides" / "slides.html");
    if (c.slides != nullptr) WriteSlides(c.slides);
    // Set again for every case, because a refused version resets the path to unknown and the next
    // case would then fail for that reason alone.
    Prefs()->SetInstallMode(L"install/slides/slides.html");
    log.Clear();
    services->LauncherWndServices::LoadInstallMode();
    Pump();
    EXPECT_TRUE(Carousels().empty());
    if (c.warning != nullptr) {
      // On failure the whole log is printed, to show what was written in place of the expected
      // warning.
      EXPECT_EQ(log.Count(1, c.warning), 1u) << ::testing::PrintToString(log.Entries());
    }
  }
}

}  // namespace
