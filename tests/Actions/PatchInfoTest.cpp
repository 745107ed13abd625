// The patch description: packages made of volumes, their derived names and paths,
// and which differences make two descriptions differ.
#include "Actions/PatchInfo.h"

#include <gtest/gtest.h>

#include "Config/PreferencesTestSupport.h"

namespace {

using qx::PatchInfo;
using qx::String;
using Volume = PatchInfo::ArchiveVolumeFile;

PatchInfo::VolumePtr MakeVolume(std::int32_t index, const String& name, const String& patchid, std::uint64_t size = 10) {
  auto volume = std::make_shared<Volume>();
  volume->index = index;
  volume->name = name;
  volume->patchid = patchid;
  volume->size = size;
  return volume;
}

PatchInfo TwoPackages() {
  PatchInfo info;
  info.version_from = L"1";
  info.version_to = L"2";
  info.AddVolume(MakeVolume(2, L"a.qxpkg.002", L"A"));
  info.AddVolume(MakeVolume(1, L"b.qxpkg.001", L"B"));
  info.AddVolume(MakeVolume(0, L"a.qxpkg.001", L"A"));
  return info;
}

class PatchInfoTest : public qx::test::PreferencesTest {};

TEST_F(PatchInfoTest, PackageNames) {
  const std::vector<std::pair<const wchar_t*, const wchar_t*>> cases = {
      {L"map.qxpkg.001", L"map.qxpkg"},
      {L"map.qxpkg_17", L"map.qxpkg"},  // any separator
      {L"big map.qxpkg.3.bin", L"big map.qxpkg.bin"},
      {L"map.7z.001", L"map.7z.001"},
      {L"mapXqxpkgY12", L"map.qxpkg"},  // the dots of the pattern stand for any character
  };
  for (const auto& [volume, expected] : cases) {
    PatchInfo::PatchArchive archive(L"p");
    archive.AddVolume(MakeVolume(0, volume, L"p"));
    EXPECT_EQ(archive.GetName(), String(expected)) << String(volume).ToUtf8();
  }
  const PatchInfo::PatchArchive empty(L"p");
  EXPECT_EQ(empty.GetName(), L"");
  EXPECT_FALSE(empty.IsUnpacked());
}

TEST_F(PatchInfoTest, VolumesJoinTheirPackageInIndexOrder) {
  const PatchInfo info = TwoPackages();
  ASSERT_EQ(info.archives.size(), 2u);
  const auto& a = *info.archives.front();
  EXPECT_EQ(a.GetPatchId(), L"A");
  ASSERT_EQ(a.GetVolumes().size(), 2u);
  EXPECT_EQ(a.GetVolumes()[0]->name, L"a.qxpkg.001");
  EXPECT_EQ(a.GetName(), L"a.qxpkg");
  EXPECT_EQ(a.GetSize(), 20u);
  const String patchPath = qx::utils::PathVariables::Instance().GetPatchPath();
  EXPECT_EQ(a.GetVolumePathsIn(patchPath),
            (std::vector<String>{patchPath + L"/a.qxpkg.001", patchPath + L"/a.qxpkg.002"}));
  EXPECT_EQ(a.GetVolumesText(patchPath),
            L"multivolume archive, path: " + patchPath + L", volumes: a.qxpkg.001; a.qxpkg.002; ");
  EXPECT_EQ(a.GetUnpackMarkerPathIn(String(qx::utils::PathVariables::Instance().GetPatchWorkPath()) + L"/client/"),
            String(qx::utils::PathVariables::Instance().GetPatchWorkPath()) + L"/client/a.qxpkg/.unpack");
  EXPECT_EQ(info.archives.back()->GetPatchId(), L"B");
}

TEST_F(PatchInfoTest, CopiesShareTheVolumesAndTheirState) {
  PatchInfo info = TwoPackages();
  const PatchInfo copy = info;
  auto& a = *info.archives.front();
  a.GetVolumes()[1]->unpacked = true;
  EXPECT_FALSE(copy.archives.front()->IsUnpacked());
  const auto found = a.GetVolumesByState(Volume::STATE_NONE);
  ASSERT_EQ(found.size(), 2u);
  found[0]->unpacked = true;
  EXPECT_TRUE(copy.archives.front()->IsUnpacked());
  a.SetVolumesState(Volume::STATE_HTTP);
  EXPECT_EQ(copy.archives.front()->GetVolumesByState(Volume::STATE_HTTP).size(), 2u);
}

TEST_F(PatchInfoTest, Equality) {
  struct Case {
    const char* what;
    std::function<void(PatchInfo&)> change;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"fetch state", [](PatchInfo& p) { p.archives.front()->SetVolumesState(Volume::STATE_HTTP); }, true},
      {"parts and texts", [](PatchInfo& p) { p.parts[L"client"] = true; p.target = L"x"; p.dynamic_content = L"d"; }, true},
      {"seeds", [](PatchInfo& p) { p.archives.front()->GetVolumes()[0]->web_seeds.insert(L"s"); }, true},
      {"a volume's size", [](PatchInfo& p) { p.archives.front()->GetVolumes()[0]->size = 11; }, false},
      {"a volume's name", [](PatchInfo& p) { p.archives.back()->GetVolumes()[0]->name = L"c.qxpkg.001"; }, false},
      {"version_to", [](PatchInfo& p) { p.version_to = L"3"; }, false},
      {"one more package", [](PatchInfo& p) { p.AddVolume(MakeVolume(5, L"c", L"C")); }, false},
  };
  for (const Case& c : cases) {
    PatchInfo changed = TwoPackages();
    c.change(changed);
    EXPECT_EQ(changed == TwoPackages(), c.equal) << c.what;
    EXPECT_EQ(changed != TwoPackages(), !c.equal) << c.what;
  }
}

TEST_F(PatchInfoTest, UpToDateAndClear) {
  PatchInfo info;
  info.chain_parts = {L"launcher", L"client", L"content"};
  info.parts = {{L"launcher", true}, {L"client", true}};
  EXPECT_FALSE(info.IsUpToDate());  // content is missing
  info.parts[L"content"] = true;
  EXPECT_TRUE(info.IsUpToDate());
  info.AddVolume(MakeVolume(0, L"a", L""));
  EXPECT_FALSE(info.IsUpToDate());  // a package is listed
  info.Clear();
  EXPECT_TRUE(info.archives.empty());
  EXPECT_TRUE(info.parts.empty());
  EXPECT_FALSE(info.IsPartLatest(L"client"));
  // What it is judged against stays: an emptied description is not up to date.
  EXPECT_FALSE(info.IsUpToDate());
}

}  // namespace
