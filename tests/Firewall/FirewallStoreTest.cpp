/*
 * Pins down the text file behind the firewall store: a header line, then one line of tab-separated
 * fields for each authorized program or rule, with escapes for characters that would break a line.
 * A store is filled in memory through Rules and Applications, Save writes it out and Load reads it
 * back, or refuses the file and reports the damaged line. The tests compare exact bytes as well as
 * the values read back, because a change of format would make existing files unreadable. The last
 * test settles where the file is looked for.
 */
#include "Firewall/FirewallStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FirewallTestSupport.h"
#include "Platform/Text.h"
#include "Support/PasswordDatabase.h"
#include "Support/ScopedVariable.h"

namespace {

using qx::impl::AuthorizedApplication;
using qx::impl::FirewallStore;

constexpr qx::HRESULT kInvalidStoreData = static_cast<qx::HRESULT>(0x8007000Du);

// Puts a separator right against the name's own characters: for a name that ends in a backslash,
// the grouping ends in that backslash and a tab, and the two must not run together when read back.
FirewallRule RuleNamed(const std::wstring& name) {
  FirewallRule rule;
  rule.name = name;
  rule.description = L"d\\" + name;
  rule.applicationName = L"/games/" + name;
  rule.grouping = name + L"\t";
  rule.protocol = 6;
  rule.action = 0;
  rule.direction = 2;
  rule.enabled = false;
  return rule;
}

// The length 11 given with the zero case counts 4 letters, the null character and 6 more letters;
// without it the string would end at the null.
TEST(FirewallStoreTest, TextsComeBackAsGivenAndNeverAddALineOrField) {
  // Names from outside may hold the file's own separators and escapes.
  const std::vector<std::wstring> names = {L"",           L"plain",       L"tab\there",
                                           L"line\nfeed",  L"cr\rhere",    L"back\\slash",
                                           L"\\t literal", L"trailing\\",  std::wstring(L"zero\0inside", 11),
                                           L"\u00e9t\u00e9 \u4e2d",
                                           // A folder name's byte that is no UTF-8, and its look-alike.
                                           qx::platform::FromSystemBytes("game\xFF"), L"game\\xFF"};
  qx::test::StoreFile file;
  FirewallStore store(file.path);
  for (const std::wstring& name : names) {
    store.Rules().push_back(RuleNamed(name));
    store.Applications().push_back({name, L"/games/" + name, true});
  }
  ASSERT_EQ(store.Save(), qx::S_OK);

  const std::string bytes = file.dir.ReadFile("firewall.rules");
  // The header plus a program and a rule for each of the 12 names makes 25 line ends; a line feed
  // written raw would add more.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<long>(1 + 2 * names.size()));
  // The file has to be valid UTF-8 although one name holds the lone byte FF, so that byte cannot
  // be written as it is.
  bool utf8 = false;
  qx::platform::FromUtf8(bytes, &utf8);
  EXPECT_TRUE(utf8);

  FirewallStore read(file.path);
  ASSERT_EQ(read.Load(), qx::S_OK);
  EXPECT_EQ(read.Rules(), store.Rules());
  EXPECT_EQ(read.Applications(), store.Applications());
}

TEST(FirewallStoreTest, AMissingFileIsAnEmptyStoreAndSavingMakesItsFolder) {
  qx::test::TempDir dir;
  FirewallStore store(dir.Wide("a/b/firewall.rules"));
  ASSERT_EQ(store.Load(), qx::S_OK);
  EXPECT_TRUE(store.Rules().empty());
  EXPECT_TRUE(store.Applications().empty());
  store.Applications().push_back({L"x", L"/x", true});
  ASSERT_EQ(store.Save(), qx::S_OK);
  EXPECT_EQ(dir.ReadFile("a/b/firewall.rules"), "qx-firewall-rules 1\napp\tx\t/x\t1\n");
}

// The reporter is told which line is wrong and how, so that the file can be mended.
TEST(FirewallStoreTest, AFileNotInTheFormatIsRefusedAndChangesNothing) {
  const std::string header = "qx-firewall-rules 1\n";
  const std::wstring noHeader = L"line 1 is not \"qx-firewall-rules 1\"";
  const std::wstring notAnEntry = L"line 2 is neither an authorized program nor a rule";
  const struct {
    const char* what;
    std::string bytes;
    std::wstring problem;
  } cases[] = {
      {"no header", "app\tx\t/x\t1\n", noHeader},
      {"another version", "qx-firewall-rules 2\n", noHeader},
      {"unknown kind", header + "port\tx\t/x\t1\n", notAnEntry},
      {"a field too few", header + "app\tx\t/x\n", notAnEntry},
      {"a field too many", header + "app\tx\t/x\t1\t1\n", notAnEntry},
      {"unknown escape", header + "app\tx\\q\t/x\t1\n", notAnEntry},
      {"escape at the end", header + "app\tx\\\t/x\t1\n", notAnEntry},
      {"flag not 0 or 1", header + "app\tx\t/x\t2\n", notAnEntry},
      {"protocol not a number", header + "rule\tn\t\t/x\t\tTCP\t1\t1\t1\n", notAnEntry},
      {"last line unfinished", header + "app\tx\t/x\t1", L"line 2 has no line end"},
      {"no line end at all", "qx-firewall-rules 1", L"line 1 has no line end"},
      {"a bad line after good ones", header + "app\tx\t/x\t1\napp\ty\t/y\t1\n\n",
       L"line 4 is neither an authorized program nor a rule"},
      {"not UTF-8", header + "app\t\xff\t/x\t1\n", notAnEntry},
      {"a byte escape of a UTF-8 character", header + "app\tx\\x41\t/x\t1\n", notAnEntry},
      {"a byte escape without two digits", header + "app\tx\\xF\t/x\t1\n", notAnEntry},
      {"a byte escape that is no number", header + "app\tx\\x-8\t/x\t1\n", notAnEntry},
  };
  for (const auto& c : cases) {
    qx::test::StoreFile file;
    FirewallStore store(file.path);
    // Held in memory before the load: a refused file must leave it there, and the good lines ahead
    // of a bad one must not be added.
    store.Applications().push_back({L"kept", L"/kept", true});
    file.dir.WriteFile("firewall.rules", c.bytes);
    qx::test::ReportCapture reports;
    EXPECT_EQ(store.Load(), kInvalidStoreData) << c.what;
    EXPECT_EQ(store.Applications().size(), 1u) << c.what;
    const std::wstring line = L"The firewall rule store " + file.path + L" is damaged: " + c.problem;
    EXPECT_EQ(reports.lines, std::vector<std::wstring>{qx::test::ReportCapture::Line(line, 0x8007000Du)}) << c.what;
  }
}

TEST(FirewallStoreTest, ALeftOverTemporaryDoesNotBlockTheSave) {
  qx::test::StoreFile file;
  // Save has to get past this file, and none of its bytes may end up in the store.
  file.dir.WriteFile("firewall.rules.tmp", "half");
  FirewallStore store(file.path);
  store.Applications().push_back({L"x", L"/x", false});
  ASSERT_EQ(store.Save(), qx::S_OK);
  EXPECT_EQ(file.dir.ReadFile("firewall.rules"), "qx-firewall-rules 1\napp\tx\t/x\t0\n");
}

TEST(FirewallStoreTest, TheStoreLivesInTheConfigurationFolderUnlessNamed) {
  const auto Home = [] { return qx::platform::FromSystemBytes(qx::test::PasswordDatabaseHome()); };
  // The sources are tried in order: QX_FIREWALL_FILE if not empty, XDG_CONFIG_HOME if absolute,
  // HOME if absolute, then the password database. A relative folder is passed over; with it the
  // store's place would depend on the working directory.
  const struct {
    const char* file;
    const char* config;
    const char* home;
    std::wstring path;
  } cases[] = {
      {"/t/rules", "/cfg", "/h", L"/t/rules"},
      {nullptr, "/cfg", "/h", L"/cfg/QuorvexNet/firewall.rules"},
      {"", "/cfg", "/h", L"/cfg/QuorvexNet/firewall.rules"},
      {nullptr, "relative", "/h", L"/h/.config/QuorvexNet/firewall.rules"},
      {nullptr, nullptr, "/h", L"/h/.config/QuorvexNet/firewall.rules"},
      // Without a usable HOME the password database tells the home, never a shared folder.
      {nullptr, nullptr, nullptr, Home() + L"/.config/QuorvexNet/firewall.rules"},
      {nullptr, nullptr, "relative", Home() + L"/.config/QuorvexNet/firewall.rules"},
  };
  for (const auto& c : cases) {
    // The environment changes from case to case and the answers have to follow, so DefaultPath
    // must read it at each call and not keep its first result.
    qx::test::ScopedVariable file("QX_FIREWALL_FILE", c.file);
    qx::test::ScopedVariable config("XDG_CONFIG_HOME", c.config);
    qx::test::ScopedVariable home("HOME", c.home);
    EXPECT_EQ(FirewallStore::DefaultPath(), c.path);
  }
}

}  // namespace
