// A generated sample game's first version brought to the second by installing
// its real packages, unpacked as the unpack step lays them out: difference files
// of every method, full copies, new files in new folders and a service file's
// deletions, plus updater modules that the patch brings.
#include <gtest/gtest.h>

#include <boost/process.hpp>

#include "InstallTestSupport.h"
#include "Support/WaitFor.h"

namespace {

namespace bp = boost::process;
namespace fs = std::filesystem;
using qx::test::InstallTest;
using qx::test::RegisteredUpdaters;
using qx::test::WriteBytes;

// Unpacks a multi-volume package into the folder with the 7z program.
void Unpack(const fs::path& firstVolume, const fs::path& folder) {
  const boost::filesystem::path program = bp::search_path("7z");
  ASSERT_FALSE(program.empty()) << "no 7z program on PATH";
  bp::child child(program, bp::args({"x", "-y", "-bd", "-o" + folder.string(), firstVolume.string()}),
                  bp::std_out > bp::null, bp::std_err > bp::null, bp::std_in < bp::null);
  // Polled rather than waited for, so a stuck 7z fails the test after two minutes instead of
  // blocking it.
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
  // Comes before MakeAction: an action keeps the game folder of its context, and a later change
  // here would not move it.
  qx::utils::PathVariables::Instance().SetWorkingDirUnc(installed.wstring().c_str());

  const std::string step = "_" + sample_game::VersionName(1) + "_" + sample_game::VersionName(2);
  for (const char* part : {"client", "content"}) {
    const fs::path patch = work / (part + step);
    Unpack(options.output / "repository/patches" / (part + step + ".qxpkg.001"), patch);
    WriteBytes(patch / ".unpack", "");
    if (std::string(part) == "client") {
      // Created v6 first, while the last check expects v2 first: the order has to come from the
      // paths. The content is the scripted runner's word, not a real library.
      WriteBytes(patch / "qx_v6_client_patch.so", "complete");
      WriteBytes(patch / "qx_v2_client_patch.so", "complete");
    }
    auto action = MakeAction(qx::String(part).c_str());
    action->AddPatch(patch.wstring());
    RunToEnd(*action);
    ASSERT_FALSE(action->IsFailed()) << part;
    // The content part runs none, though the client's modules already lie in the game folder by
    // then: a module's name carries its part.
    EXPECT_EQ(action->UpdatersRan(), std::string(part) == "client");
    EXPECT_FALSE(fs::exists(patch / "_service/service.xml"));
  }

  auto tree = Tree(installed);
  // These three are no part of the generated version and would count as left over below; each
  // erase also checks that the file was there.
  EXPECT_EQ(tree.erase("altv_launcher.cfg"), 1u);
  EXPECT_EQ(tree.erase("qx_v2_client_patch.so"), 1u);
  EXPECT_EQ(tree.erase("qx_v6_client_patch.so"), 1u);
  const auto expected = Tree(options.output / "expected" / sample_game::VersionName(2));
  for (const auto& [relative, bytes] : expected) {
    const auto found = tree.find(relative);
    if (found == tree.end()) {
      ADD_FAILURE() << relative << " is missing";
    } else {
      // Compared inside EXPECT_TRUE so that a difference does not print whole files.
      EXPECT_TRUE(found->second == bytes) << relative << " differs";
    }
  }
  for (const auto& [relative, bytes] : tree) EXPECT_TRUE(expected.count(relative)) << relative << " is left over";
  // The tree lists files only, so a folder left behind empty would not show in the comparison.
  EXPECT_FALSE(fs::exists(installed / "legacy1"));
  EXPECT_EQ(RegisteredUpdaters(), (std::vector<std::wstring>{(installed / "qx_v2_client_patch.so").wstring(),
                                                             (installed / "qx_v6_client_patch.so").wstring()}));
  // A difference file that can't be applied is skipped without failing the action; only this mark
  // would tell.
  EXPECT_FALSE(IntegrityRequested(L"client"));
}

}  // namespace
