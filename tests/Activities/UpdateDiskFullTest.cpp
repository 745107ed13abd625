// A disk that fills while the update downloads or unpacks: whichever stage meets it,
// the player gets one box that names the disk and the bytes the update still needs
// there. The full disk is a file size limit in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Activities/UpdateTestSupport.h"
#include "Base/qxFileOps.h"
#include "Platform/Text.h"
#include "Support/SevenZipPackages.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "TorrentBuilder.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::test::UpdateTorrentActivityTest;
using qx::test::UpdateServiceProcess;

// Larger than any file the update writes before its packages.
constexpr rlim_t kFileSizeLimit = 20000;
constexpr std::size_t kFullDiskVolumeSize = 40000;

class UpdateDiskFullTest : public UpdateTorrentActivityTest {
 protected:
  void SetUp() override {
    UpdateTorrentActivityTest::SetUp();
    InstalledAt(L"1.0");
    fs::create_directories(root.Path() / "patches");
    fs::create_directories(root.Path() / "torrents");
    service = std::make_unique<UpdateServiceProcess>(root.Path());
    auto prefs = Prefs();
    prefs->GetPatchInfoUrls().clear();
    prefs->GetPatchInfoUrls().push_back(String(service->Url("/query").c_str()));
  }

  // "client" from 1.0 to 1.1 in the volumes served under /patches, with their
  // torrent files when asked for.
  void Answer(const std::vector<fs::path>& volumes, bool torrents) {
    std::string items;
    for (const fs::path& volume : volumes) {
      const std::string name = volume.filename().string();
      items += "<item patchid=\"p\"><name>" + name + "</name><size>" + std::to_string(fs::file_size(volume)) +
               "</size><http name=\"local\">" + service->Url("/patches/" + name) + "</http>";
      if (torrents) {
        torrent_builder::WriteTorrent({volume, {}, 32768}, root.Path() / "torrents" / (name + ".torrent"));
        items += "<torrent>" + service->Url("/torrents/" + name + ".torrent") + "</torrent>";
      }
      items += "</item>";
    }
    root.WriteFile("query", qx::test::ClientUpdateAnswer(items));
  }

  // In a child whose file size limit plays the full disk: runs the update and exits
  // with 7 when its one box is the one expected, else tells what came and exits with 1.
  void RunOnAFullDisk(const std::wstring& expected) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    ActivityRunner runner(NewUpdate());
    const bool ended = RunToEnd(runner, std::chrono::seconds(60));
    const std::vector<std::wstring> boxes = shell.CallsOf(L"critical|");
    const bool right = ended && boxes.size() == 1 && boxes.front().size() >= expected.size() &&
                       boxes.front().compare(boxes.front().size() - expected.size(), expected.size(), expected) == 0;
    if (!right) {
      std::fprintf(stderr, "expected a box ending in: %s\n", qx::platform::ToUtf8(expected).c_str());
      for (const std::wstring& box : boxes) std::fprintf(stderr, "box: %s\n", qx::platform::ToUtf8(box).c_str());
      std::fprintf(stderr, "log:\n%s\n", qx::platform::ToUtf8(LogText()).c_str());
    }
    std::fflush(stderr);
    std::_Exit(right ? 7 : 1);
  }

  qx::test::TempDir root;
  std::unique_ptr<UpdateServiceProcess> service;
};

TEST_F(UpdateDiskFullTest, EachStageNamesTheDiskAndTheBytesStillNeeded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two volumes of 40000 bytes: a limit of 20000 stops the first halfway.
  std::vector<fs::path> volumes;
  for (const char* name : {"pkg.qxpkg.001", "pkg.qxpkg.002"}) {
    volumes.push_back(root.WriteFile(std::string("patches/") + name, qx::test::PatternFileBytes(name, kFullDiskVolumeSize)));
  }
  // A package of small volumes whose files unpack to 30000 bytes each.
  qx::test::WriteTree(root.Path() / "tree", {{"a.bin", 30000}, {"b.bin", 30000}});
  const std::vector<fs::path> package = qx::test::MakePackage(root.Path() / "tree", root.Path() / "patches", "data",
                                                              15000, false);
  ASSERT_FALSE(package.empty());

  const String patchDisk = qx::utils::GetDriveRoot(String((dir.Path() / "Updates").wstring()));
  const String workDisk = qx::utils::GetDriveRoot(String((dir.Path() / "UpdatesData" / "client").wstring()));
  const struct {
    const char* name;
    TRANSPORT_TYPE transport;
    std::vector<fs::path> volumes;
    String disk;
    const wchar_t* amount;  // the bytes still needed: the volumes not on disk, or the files not unpacked
    int supportLink;
  } cases[] = {
      {"downloading over HTTP", TRANSPORT_HTTP, volumes, patchDisk, L"58.59 KB required.", 2},
      {"downloading by BitTorrent", TRANSPORT_TORRENT, volumes, patchDisk, L"78.12 KB required.", 2},
      {"unpacking", TRANSPORT_HTTP, package, workDisk, L"58.59 KB required.", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs()->SetLauncherTransport(c.transport);
    Answer(c.volumes, c.transport == TRANSPORT_TORRENT);
    const std::wstring expected =
        L"|Not enough space on disk \"" + c.disk + L"\".<BR>" + c.amount + L"|" + std::to_wstring(c.supportLink);
    // The child's own folders go with this one.
    const qx::test::TempRootForChildren childFolders;
    EXPECT_EXIT(RunOnAFullDisk(expected), ::testing::ExitedWithCode(7), "");
  }
}

}  // namespace
