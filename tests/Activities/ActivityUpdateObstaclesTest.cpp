// What stands in the way of the launcher's own work paths (the patch folder with its
// volumes, torrent files and partial downloads; the work folder with the part folders,
// their update.xml, the packages' work folders and unpack markers, and the temporary
// folder): a link, or a folder where a file belongs, or a file where a folder belongs,
// is removed (a link as the link) and the update ends at the next version. What a link
// leads to is never touched. A sample game and the local update service, in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Activities/UpdateTestSupport.h"
#include "Base/qxLog.h"
#include "Platform/Text.h"
#include "Support/GameTrees.h"
#include "Support/LoopbackPeer.h"
#include "Torrent/Torrents.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using namespace std::chrono_literals;

constexpr const char* kPackage = "client_1.0.0.1_1.0.0.2.qxpkg";
const std::string kVolume = std::string(kPackage) + ".001";

// The game's files, what the launcher keeps beside them left out.
qx::test::FileContents GameTree(const fs::path& root) {
  static const std::set<std::string> launcher = {"altv_launcher.cfg", "app_type.xml", "Updates", "UpdatesData",
                                                 "registry.reg", "registry.reg.lock", "logs", "altivane"};
  return qx::test::FilesBelow(root, launcher);
}

// Every entry below the folder (links as links) with a file's content.
std::vector<std::string> Listing(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string line = fs::relative(entry.path(), root).generic_string();
    if (entry.is_symlink()) {
      line += " -> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      line += " = " + qx::test::ReadBytes(entry.path());
    }
    entries.push_back(line);
  }
  return entries;
}

class UpdateObstaclesTest : public qx::test::UpdateActivityTest {
 protected:
  static void SetUpTestSuite() { sample = new qx::test::SampleGame("600000"); }
  static void TearDownTestSuite() { delete sample; }
  // The fixture's session keeps torrents on loopback, web seeds allowed there.
  void TearDown() override {
    torrentSession.Shutdown();
    UpdateActivityTest::TearDown();
  }

  // The game at its first version in the test's folder, with the preferences the
  // sample gives it, fetching by the transport given.
  void InstallFirstVersion(TRANSPORT_TYPE transport) {
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      if (entry.path().filename().string().rfind("registry.reg", 0) != 0) fs::remove_all(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(Sample() / "installed")) {
      if (entry.path().filename() == "altv_launcher.cfg") continue;
      fs::copy(entry.path(), dir.Path() / entry.path().filename(), fs::copy_options::recursive);
    }
    qx::test::WriteBytes(dir.Path() / "altivane", "client");
    // The patch folder and the temporary folder, as the start-up makes them.
    fs::create_directories(dir.Path() / "Updates");
    fs::create_directories(dir.Path() / "UpdatesData/temp");
    ResetPreferences();
    Chains().SelectInitialChain({L"sd1"}, L"");
    auto prefs = Prefs();
    prefs->SetValue(L"client", L"1.0.0.1");
    prefs->SetValue(L"content", L"1.0.0.1");
    prefs->SetLauncherTransport(transport);
    prefs->SetTorrentPort(qx::test::FreeLoopbackPort());
    prefs->GetPatchInfoUrls().clear();
    prefs->GetPatchInfoUrls().push_back(String(sample->Service().Url("/patch_info").c_str()));
  }

  static fs::path Sample() { return sample->Path(); }

  static inline qx::test::SampleGame* sample = nullptr;
};

TEST_F(UpdateObstaclesTest, WhatStandsInTheWayOfTheLaunchersOwnPathsGoesAndTheUpdateEnds) {
  ASSERT_TRUE(sample->Made()) << "the sample game was not made";
  // Where a link leads: a folder with a file, and a file.
  qx::test::TempDir outside;
  outside.WriteFile("folder/kept.txt", "kept");
  outside.WriteFile("file.bin", "not a volume");
  const fs::path folder = outside.Path() / "folder";
  const fs::path file = outside.Path() / "file.bin";
  const auto link = [](const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::remove_all(at);
    fs::create_symlink(target, at);
  };
  const auto folderAt = [](const fs::path& at) { qx::test::WriteBytes(at / "inner/left.bin", "left"); };
  const auto fileAt = [](const fs::path& at) {
    fs::remove_all(at);
    qx::test::WriteBytes(at, "in the way");
  };

  struct Case {
    const char* name;
    TRANSPORT_TYPE transport;
    std::function<void(const fs::path& game)> plant;
  };
  const std::vector<Case> cases = {
      {"a link in place of the package's work folder", TRANSPORT_HTTP,
       [&](const fs::path& game) { link(folder, game / "UpdatesData/client" / kPackage); }},
      {"a folder in place of update.xml", TRANSPORT_HTTP,
       [&](const fs::path& game) { folderAt(game / "UpdatesData/client/update.xml"); }},
      {"a link in place of update.xml", TRANSPORT_HTTP,
       [&](const fs::path& game) { link(file, game / "UpdatesData/client/update.xml"); }},
      {"a file in place of the part folder", TRANSPORT_HTTP,
       [&](const fs::path& game) { fileAt(game / "UpdatesData/client"); }},
      {"a link in place of the part folder", TRANSPORT_HTTP,
       [&](const fs::path& game) { link(folder, game / "UpdatesData/client"); }},
      {"a link in place of the work folder", TRANSPORT_HTTP,
       [&](const fs::path& game) { link(folder, game / "UpdatesData"); }},
      {"a file in place of the work folder", TRANSPORT_HTTP,
       [&](const fs::path& game) { fileAt(game / "UpdatesData"); }},
      {"a link in place of the temporary folder", TRANSPORT_HTTP,
       [&](const fs::path& game) { link(folder, game / "UpdatesData/temp"); }},
      {"a file in place of the temporary folder", TRANSPORT_HTTP,
       [&](const fs::path& game) { fileAt(game / "UpdatesData/temp"); }},
      {"a folder in place of the unpack marker", TRANSPORT_HTTP,
       [&](const fs::path& game) { folderAt(game / "UpdatesData/client" / kPackage / ".unpack"); }},
      {"a link in place of the unpack marker", TRANSPORT_HTTP,
       [&](const fs::path& game) { link(file, game / "UpdatesData/client" / kPackage / ".unpack"); }},
      {"a link in place of the patch folder", TRANSPORT_HTTP,
       [&](const fs::path& game) { link(folder, game / "Updates"); }},
      {"a folder in place of a volume", TRANSPORT_HTTP,
       [&](const fs::path& game) { folderAt(game / "Updates" / kVolume); }},
      {"a link in place of a volume", TRANSPORT_HTTP,
       [&](const fs::path& game) { link(file, game / "Updates" / kVolume); }},
      {"a folder in place of a torrent file", TRANSPORT_TORRENT,
       [&](const fs::path& game) { folderAt(game / "Updates" / (kVolume + ".torrent")); }},
      {"a link in place of a torrent file", TRANSPORT_TORRENT,
       [&](const fs::path& game) { link(file, game / "Updates" / (kVolume + ".torrent")); }},
      {"a folder in place of a partial download", TRANSPORT_TORRENT,
       [&](const fs::path& game) { folderAt(game / "Updates" / (kVolume + ".download")); }},
      {"a link in place of a partial download", TRANSPORT_TORRENT,
       [&](const fs::path& game) { link(file, game / "Updates" / (kVolume + ".download")); }},
      {"a folder in place of a volume fetched by BitTorrent", TRANSPORT_TORRENT,
       [&](const fs::path& game) { folderAt(game / "Updates" / kVolume); }},
  };
  const std::vector<std::string> before = Listing(outside.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFirstVersion(c.transport);
    c.plant(dir.Path());
    log.Clear();
    shell.Clear();
    ActivityRunner runner(NewUpdate(String(PNXDIFF_MODULE_DIR)));
    ASSERT_TRUE(RunToEnd(runner, 120s));

    const auto texts = log.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Update complete"), texts.end()) << qx::platform::ToUtf8(LogText());
    EXPECT_EQ(shell.CallsOf(L"critical"), std::vector<std::wstring>{});
    EXPECT_EQ(qx::test::Differences(GameTree(dir.Path()), GameTree(Sample() / "expected" / "1.0.0.2")),
              std::vector<std::string>{});
    EXPECT_EQ(Prefs()->GetValue(L"client"), L"1.0.0.2");
    EXPECT_EQ(Listing(outside.Path()), before);
    // The launcher's own folders are real folders again.
    for (const char* own : {"Updates", "UpdatesData", "UpdatesData/temp"})
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.Path() / own))) << own;
    EXPECT_FALSE(fs::is_symlink(dir.Path() / "UpdatesData/client"));
  }
}

}  // namespace
