// A generated sample game's first version brought to the second by installing
// its real packages, unpacked as the unpack step lays them out: difference files
// of every method, full copies, new files in new folders and a service file's
// deletions, plus signed updater modules of two interface versions that the
// patch brings.
#include <gtest/gtest.h>

#include <boost/process.hpp>

#include "Base/qxLog.h"
#include "InstallTestSupport.h"
#include "Support/WaitFor.h"

namespace {

namespace bp = boost::process;
namespace fs = std::filesystem;
using qx::test::InstallTest;
using qx::test::WriteBytes;

// Unpacks a multi-volume package into the folder with the 7z program.
void Unpack(const fs::path& firstVolume, const fs::path& folder) {
  const boost::filesystem::path program = bp::search_path("7z");
  ASSERT_FALSE(program.empty()) << "no 7z program on PATH";
  bp::child child(program, bp::args({"x", "-y", "-bd", "-o" + folder.string(), firstVolume.string()}),
                  bp::std_out > bp::null, bp::std_err > bp::null, bp::std_in < bp::null);
  ASSERT_TRUE(qx::test::WaitFor([&] { return !child.running(); }, std::chrono::minutes(2)));
  ASSERT_EQ(child.exit_code(), 0) << firstVolume;
}

TEST_F(InstallTest, InstallingTheSampleGamesPackagesYieldsItsNextVersion) {
  sample_game::Options options;
  options.output = dir.Path() / "sample";
  options.versions = 2;
  options.size = 3 << 20;
  options.volumeSize = 1 << 20;
  options.engineFolder = PNXDIFF_MODULE_DIR;
  sample_game::MakeSampleGame(options);
  const fs::path installed = options.output / "installed";
  qx::utils::PathVariables::Instance().SetWorkingDirUnc(installed.wstring().c_str());

  const std::string step = "_" + sample_game::VersionName(1) + "_" + sample_game::VersionName(2);
  for (const char* part : {"client", "content"}) {
    const fs::path patch = work / (part + step);
    Unpack(options.output / "repository/patches" / (part + step + ".qxpkg.001"), patch);
    WriteBytes(patch / ".unpack", "");
    if (std::string(part) == "client") {
      InstallModule("v6", patch / "qx_v6_client_patch.so");
      InstallModule("v2", patch / "qx_v2_client_patch.so");
      WritePlan("v2", "flags=0x200\n");  // verify the part's files at the next run
    }
    auto action = MakeAction(qx::String(part).c_str());
    action->AddPatch(patch.wstring());
    RunToEnd(*action);
    ASSERT_FALSE(action->IsFailed()) << part;
    EXPECT_EQ(action->UpdatersRan(), std::string(part) == "client");
    EXPECT_FALSE(fs::exists(patch / "_service/service.xml"));
  }

  auto tree = Tree(installed);
  EXPECT_EQ(tree.erase("altv_launcher.cfg"), 1u);
  // A module that has done its work is retired (".killme") with its signature.
  for (auto it = tree.begin(); it != tree.end();) {
    const bool retired = it->first.rfind("qx_v", 0) == 0 && it->first.size() > 7 &&
                         it->first.compare(it->first.size() - 7, 7, ".killme") == 0;
    it = retired ? tree.erase(it) : std::next(it);
  }
  const auto expected = Tree(options.output / "expected" / sample_game::VersionName(2));
  for (const auto& [relative, bytes] : expected) {
    const auto found = tree.find(relative);
    if (found == tree.end()) {
      ADD_FAILURE() << relative << " is missing";
    } else {
      EXPECT_TRUE(found->second == bytes) << relative << " differs";
    }
  }
  for (const auto& [relative, bytes] : tree) EXPECT_TRUE(expected.count(relative)) << relative << " is left over";
  EXPECT_FALSE(fs::exists(installed / "legacy1"));
  EXPECT_TRUE(Ran("v2"));
  EXPECT_TRUE(Ran("v6"));
  // The finish flag of the version-2 module reached the preferences; no file asked for it.
  EXPECT_TRUE(IntegrityRequested(L"client"));
  EXPECT_EQ(log.Count(LOG_ERROR, L"apply bin-diffs."), 0u);
}

}  // namespace
