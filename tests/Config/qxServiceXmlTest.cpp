/*
 * Checks how ServiceXml turns a patch's service file into the list of files to delete, and tests
 * the path rules for such entries. SetFolder says where the service file lies and SetGameFolder
 * which folder the entries must stay in; after Load the list is read by index. An entry that could
 * lead out of the game folder is left out and logged at level 1 while the others stay, so Load can
 * succeed with an empty list.
 */
#include "Config/qxServiceXml.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Base/qxPathVariables.h"
#include "Base/qxSafePath.h"
#include "Support/LogCapture.h"
#include "Support/ScopedPathVariables.h"
#include "Support/TempDir.h"

namespace {

using qx::ServiceXml;
using qx::String;
using Files = std::vector<String>;

Files FilesOf(const ServiceXml& service) {
  Files files;
  for (std::uint32_t i = 0; i < service.GetFileCount(); ++i) files.push_back(service.GetFile(static_cast<std::int32_t>(i)));
  return files;
}

std::string ServiceDocument(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<patch_service_info><files_to_delete>" + entries +
         "</files_to_delete></patch_service_info>";
}

// A patch folder with its service file and a game folder beside it.
class ServiceXmlTest : public ::testing::Test {
 protected:
  // The patch folder isn't made here, so a Load before WriteService finds no file. The folder
  // named outside is a sibling of game, there for entries and links to escape to.
  void SetUp() override {
    std::filesystem::create_directories(dir.Path() / "game" / "data");
    std::filesystem::create_directories(dir.Path() / "outside");
    service.SetFolder(dir.Wide("patch"));
    service.SetGameFolder(dir.Wide("game"));
  }
  void WriteService(const std::string& bytes) { dir.WriteFile("patch/_service/service.xml", bytes); }

  qx::test::TempDir dir;
  qx::test::LogCapture log;
  ServiceXml service;
};

TEST_F(ServiceXmlTest, PathsOfTheServiceFile) {
  EXPECT_EQ(ServiceXml::ServiceFileName(), L"_service/service.xml");
  for (const wchar_t* folder : {L"/games/patch", L"/games/patch/", L"/games/patch//", L"/games/patch\\\\"}) {
    ServiceXml s(folder);
    EXPECT_EQ(s.GetFolder(), L"/games/patch");
    EXPECT_EQ(s.GetServiceFilePath(), L"/games/patch/_service/service.xml");
  }
}

TEST_F(ServiceXmlTest, EntriesAndWhichSurvive) {
  // The links must exist before Load, which resolves entries on disk. link_in ends in game/data
  // and passes, while link_out leads outside; file_link_out names a target that is never created
  // and is refused all the same.
  std::filesystem::create_directory_symlink(dir.Path() / "outside", dir.Path() / "game" / "link_out");
  std::filesystem::create_directory_symlink(dir.Path() / "game" / "data", dir.Path() / "game" / "link_in");
  std::filesystem::create_symlink(dir.Path() / "outside" / "x", dir.Path() / "game" / "file_link_out");
  const struct {
    const char* entry;
    const wchar_t* kept;  // null: refused
  } cases[] = {
      {"data/old.pak", L"data/old.pak"},
      {"\\\\data\\sub\\old.pak", L"data/sub/old.pak"},  // leading backslashes go, inner ones become "/"
      {"not_there_yet/x.bin", L"not_there_yet/x.bin"},
      {"  padded.txt \n", L"padded.txt"},
      {"link_in/kept.bin", L"link_in/kept.bin"},  // a link that stays inside is fine
      {"./data/x", L"./data/x"},
      {"", nullptr},
      {"   ", nullptr},
      {"\\", nullptr},  // the game folder itself
      {".", nullptr},
      {"./", nullptr},
      {"/etc/passwd", nullptr},
      {"//etc/passwd", nullptr},
      {"C:\\Windows\\win.ini", nullptr},
      {"c:data", nullptr},
      {"../outside/x", nullptr},
      {"data/../../outside/x", nullptr},
      {"data\\..\\..\\outside", nullptr},
      {"data/..", nullptr},
      {"link_out/x", nullptr},  // resolves outside through a symbolic link
      {"link_out", nullptr},
      {"file_link_out", nullptr},
      {"data/a&amp;b.pak", L"data/a&b.pak"},
      {"a&#0;/../../outside", nullptr},  // decoded, it would end at the NUL and name "a"
      {"data&#x00;x", nullptr},
      {"<![CDATA[data/c.pak]]>&#0;", nullptr},
  };
  std::string entries;
  Files expected;
  for (const auto& c : cases) {
    entries += std::string("<file>") + c.entry + "</file>";
    if (c.kept) expected.push_back(c.kept);
  }
  // One document holds all rows, so a refused entry must neither stop the later ones nor change
  // their order. Of the 26 rows 7 are kept, which leaves 19 entries in the log.
  WriteService(ServiceDocument(entries));
  ASSERT_TRUE(service.Load());
  EXPECT_EQ(FilesOf(service), expected);
  EXPECT_EQ(log.Count(1, L"ignored"), std::size(cases) - expected.size());
}

TEST_F(ServiceXmlTest, OnlyFileElementsFromTheFirstOneOn) {
  // Comments, loose text and elements with other names are stepped over, whether they stand before
  // the first file element or between two, and don't end the list.
  WriteService(ServiceDocument("<other>before.txt</other><file>a.txt</file><!-- note -->"
                               "<folder>not/a/file</folder><file>b.txt</file>text<file><![CDATA[c d.txt]]></file>"));
  ASSERT_TRUE(service.Load());
  EXPECT_EQ(FilesOf(service), (Files{L"a.txt", L"b.txt", L"c d.txt"}));
}

TEST_F(ServiceXmlTest, ByteOrderMarkAndIndexes) {
  WriteService("\xEF\xBB\xBF" + ServiceDocument("<file>a.txt</file><file>\xD0\xB4.txt</file>"));
  ASSERT_TRUE(service.Load());
  EXPECT_EQ(service.GetFileCount(), 2u);
  EXPECT_EQ(service.GetFile(1), L"д.txt");
  // An index past the end or below zero gives an empty string instead of a fault.
  EXPECT_TRUE(service.GetFile(2).empty());
  EXPECT_TRUE(service.GetFile(-1).empty());
}

TEST_F(ServiceXmlTest, MissingEmptyOrUnreadableFilesFailSilently) {
  EXPECT_FALSE(service.Load());  // no file
  WriteService("");
  EXPECT_FALSE(service.Load());  // zero bytes
  std::filesystem::remove(dir.Path() / "patch" / "_service" / "service.xml");
  std::filesystem::create_directory(dir.Path() / "patch" / "_service" / "service.xml");
  EXPECT_FALSE(service.Load());  // a folder
  EXPECT_TRUE(log.Empty());
}

// An unreadable file leaves the earlier list alone, so after a false result the list may still
// hold the entries of an older Load.
TEST_F(ServiceXmlTest, AFailedReadKeepsTheList) {
  WriteService(ServiceDocument("<file>a.txt</file>"));
  ASSERT_TRUE(service.Load());
  std::filesystem::remove(dir.Path() / "patch" / "_service" / "service.xml");
  EXPECT_FALSE(service.Load());
  EXPECT_EQ(FilesOf(service), (Files{L"a.txt"}));
}

// Unlike an unreadable file, a readable one that doesn't parse is logged. The stray bracket after
// the root fails the whole document, so even the well-formed a.txt before it isn't listed.
TEST_F(ServiceXmlTest, TextThatIsNoXml) {
  WriteService(ServiceDocument("<file>a.txt</file>") + "<");
  EXPECT_FALSE(service.Load());
  EXPECT_EQ(log.Entries(), (std::vector<qx::test::LogEntry>{
                               {1, L"Can't parse XML content at the file: _service/service.xml"}}));
  EXPECT_EQ(service.GetFileCount(), 0u);
}

TEST_F(ServiceXmlTest, NothingToDelete) {
  for (const std::string& document :
       {ServiceDocument(""), std::string("<patch_service_info/>"), ServiceDocument("<file>../x</file>")}) {
    // The capture is shared by the rounds; without clearing it, the second round would count two
    // messages.
    log.Clear();
    WriteService(document);
    ASSERT_TRUE(service.Load());
    EXPECT_EQ(service.GetFileCount(), 0u);
    EXPECT_EQ(log.Count(0, L"Service file found(" + service.GetServiceFilePath() +
                               L"), but there are no files to delete"),
              1u);
  }
}

TEST_F(ServiceXmlTest, TheGameFolderDefaultsToTheWorkingFolder) {
  const qx::test::ScopedPathVariables savedPaths;
  // s gets no SetGameFolder call, so the root it checks against comes from the process-wide
  // PathVariables.
  qx::utils::PathVariables::Instance().SetWorkingDirUnc(dir.Wide("game").c_str());
  ServiceXml s(dir.Wide("patch"));
  WriteService(ServiceDocument("<file>data/a</file><file>../outside/b</file>"));
  ASSERT_TRUE(s.Load());
  EXPECT_EQ(FilesOf(s), (Files{L"data/a"}));
  qx::utils::PathVariables::Instance().Clear();

  // Without a game folder no entry can be checked, so none is kept.
  ServiceXml unchecked(dir.Wide("patch"));
  log.Clear();
  // Load still returns true here; only the empty list and the log show that the two entries
  // couldn't be checked.
  ASSERT_TRUE(unchecked.Load());
  EXPECT_EQ(unchecked.GetFileCount(), 0u);
  EXPECT_EQ(log.Count(1, L"No game folder to check the entries of"), 1u);
}

// parseConent adds to the list it finds and doesn't clear it, so a and then b gives both.
TEST_F(ServiceXmlTest, ParsingAppends) {
  EXPECT_TRUE(service.parseConent(L"<patch_service_info><files_to_delete><file>a</file></files_to_delete>"
                                  L"</patch_service_info>"));
  EXPECT_TRUE(service.parseConent(L"<patch_service_info><files_to_delete><file>b</file></files_to_delete>"
                                  L"</patch_service_info>"));
  EXPECT_EQ(FilesOf(service), (Files{L"a", L"b"}));
  EXPECT_FALSE(service.parseConent(L"not xml <"));
}

// The path is rewritten in place, backslashes to slashes. A .. step is refused even where the
// result would stay inside, as in a/../b, while a..b and ... are ordinary names. D: counts as a
// drive but 1: doesn't, a digit being no drive letter.
TEST(SafePathTest, RelativePaths) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;  // null: refused
  } cases[] = {
      {L"a/b", L"a/b"},       {L"a\\b", L"a/b"},  {L"a..b/c", L"a..b/c"}, {L"...", L"..."},
      {L"a//b", L"a//b"},     {L"", nullptr},     {L"/a", nullptr},       {L"\\a", nullptr},
      {L"..", nullptr},       {L"a/../b", nullptr}, {L"a/..", nullptr},  {L"D:/x", nullptr},
      {L"./.", nullptr},      {L"./a", L"./a"},   {L"1:/x", L"1:/x"},
  };
  for (const auto& c : cases) {
    String path = c.in;
    EXPECT_EQ(qx::utils::NormaliseRelativePath(path), c.out != nullptr) << String(c.in).ToUtf8();
    if (c.out) {
      EXPECT_EQ(path, c.out);
    }
  }
  // The length 16 is given because the constructor would otherwise stop at the NUL and leave just
  // "a", which is an acceptable path.
  String withNul(std::wstring(L"a\0/../../outside", 16));
  EXPECT_FALSE(qx::utils::NormaliseRelativePath(withNul));
}

TEST(SafePathTest, InsideFolder) {
  qx::test::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "root" / "a");
  // rootx begins with the same letters as root, so a bare comparison of path prefixes would take
  // ../rootx/y for inside. The case a/new/file shows that the tail need not exist, though the root
  // must.
  std::filesystem::create_directories(dir.Path() / "rootx");
  const String root = dir.Wide("root");
  EXPECT_TRUE(qx::utils::IsInsideFolder(root, L"a"));
  EXPECT_TRUE(qx::utils::IsInsideFolder(root, L"a/new/file"));
  EXPECT_FALSE(qx::utils::IsInsideFolder(root, L"."));
  EXPECT_FALSE(qx::utils::IsInsideFolder(root, L"../rootx/y"));
  EXPECT_FALSE(qx::utils::IsInsideFolder(dir.Wide("missing"), L"a"));
}

}  // namespace
