// The patch description: packages made of volumes, their derived names and paths,
// which differences make two descriptions differ, and copies that never change
// each other.
#include "Actions/Run/PatchInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "Config/PreferencesTestSupport.h"

namespace {

using qx::PatchInfo;
using qx::String;
using Volume = PatchInfo::ArchiveVolumeFile;

using VolumeEdit = std::function<void(Volume&)>;

// The edit runs last, so it can override any field set here, the default size of 10 included. Each
// call makes a new volume, which no two descriptions share unless one is copied from the other.
PatchInfo::VolumePtr MakeVolume(std::int32_t index, const String& name, const String& patchid,
                                const VolumeEdit& edit = nullptr) {
  auto volume = std::make_shared<Volume>();
  volume->index = index;
  volume->name = name;
  volume->patchid = patchid;
  volume->size = 10;
  if (edit) edit(*volume);
  return volume;
}

// Each volume as the edit leaves it.
PatchInfo TwoPackages(const VolumeEdit& edit = nullptr) {
  // The volumes are added out of order on purpose: A's index 2 comes first, then B's only volume,
  // then A's index 0. The last one has to find the package already listed and go in ahead of the
  // volume added before it.
  PatchInfo info;
  info.version_from = L"1";
  info.version_to = L"2";
  info.AddVolume(MakeVolume(2, L"a.qxpkg.002", L"A", edit));
  info.AddVolume(MakeVolume(1, L"b.qxpkg.001", L"B", edit));
  info.AddVolume(MakeVolume(0, L"a.qxpkg.001", L"A", edit));
  return info;
}

class PatchInfoTest : public qx::test::LauncherFolderTest {};

TEST_F(PatchInfoTest, PackageNames) {
  // The separator and the digits after the extension are cut out and what follows them is kept, so
  // "big map.qxpkg.3.bin" keeps its ".bin". A name without the extension, such as "map.7z.001",
  // stays whole.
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
  // Without a volume there is no file name to derive the package's name from.
  const PatchInfo::PatchArchive empty(L"p");
  EXPECT_EQ(empty.GetName(), L"");
}

TEST_F(PatchInfoTest, VolumesJoinTheirPackageInIndexOrder) {
  const PatchInfo info = TwoPackages();
  ASSERT_EQ(info.archives.size(), 2u);
  // Packages stand in the order in which their first volume came, so A is in front and B at the
  // back, although B's volume has a lower index than the first one added to A.
  const auto& a = *info.archives.front();
  EXPECT_EQ(a.GetPatchId(), L"A");
  ASSERT_EQ(a.GetVolumes().size(), 2u);
  EXPECT_EQ(a.GetVolumes()[0]->name, L"a.qxpkg.001");
  EXPECT_EQ(a.GetName(), L"a.qxpkg");
  // Two volumes of 10 each.
  EXPECT_EQ(a.GetSize(), 20u);
  const String patchPath = qx::utils::PathVariables::Instance().GetPatchPath();
  EXPECT_EQ(a.GetVolumePathsIn(patchPath),
            (std::vector<String>{patchPath + L"/a.qxpkg.001", patchPath + L"/a.qxpkg.002"}));
  // The separator follows the last name too, so the text ends in "; ".
  EXPECT_EQ(a.GetVolumesText(patchPath),
            L"multivolume archive, path: " + patchPath + L", volumes: a.qxpkg.001; a.qxpkg.002; ");
  // The folder passed in already ends in a slash, and the result has just one before the package's
  // name.
  EXPECT_EQ(a.GetUnpackMarkerPathIn(String(qx::utils::PathVariables::Instance().GetPatchWorkPath()) + L"/client/"),
            String(qx::utils::PathVariables::Instance().GetPatchWorkPath()) + L"/client/a.qxpkg/.unpack");
  EXPECT_EQ(info.archives.back()->GetPatchId(), L"B");
}

TEST_F(PatchInfoTest, ACopyThatGainsAVolumeLeavesTheOtherAsItWas) {
  const PatchInfo info = TwoPackages();
  PatchInfo copy = info;
  // The handles are compared here, not the contents: both descriptions point to the same package
  // object.
  EXPECT_EQ(copy.archives.front(), info.archives.front());  // shared while neither changes
  // This volume belongs to the shared package A, so the copy needs a package of its own before it
  // grows; otherwise the original would gain the volume as well. The next call only lengthens the
  // copy's list.
  copy.AddVolume(MakeVolume(3, L"a.qxpkg.003", L"A"));
  copy.AddVolume(MakeVolume(4, L"c.qxpkg.001", L"C"));
  EXPECT_EQ(copy.archives.front()->GetVolumes().size(), 3u);
  EXPECT_EQ(copy.archives.size(), 3u);
  EXPECT_EQ(info.archives.front()->GetVolumes().size(), 2u);
  EXPECT_EQ(info.archives.size(), 2u);
  // B is still second in the copy, as C was appended behind it, and both descriptions still share
  // it.
  EXPECT_EQ(info.archives.back(), *std::next(copy.archives.begin()));  // the package that did not grow
  EXPECT_TRUE(info == TwoPackages());
}

TEST_F(PatchInfoTest, Equality) {
  // The volume edit is applied to every volume while the packages are built, so it picks its
  // target by index: 0 is a.qxpkg.001 and 1 is b.qxpkg.001. The change is applied to the finished
  // description. Either may be null.
  struct Case {
    const char* what;
    VolumeEdit volume;
    std::function<void(PatchInfo&)> change;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"parts and texts", nullptr,
       [](PatchInfo& p) { p.parts[L"client"] = true; p.target = L"x"; p.dynamic_content = L"d"; }, true},
      {"seeds", [](Volume& v) { if (v.index == 0) v.web_seeds.insert(L"s"); }, nullptr, true},
      {"a volume's size", [](Volume& v) { if (v.index == 0) v.size = 11; }, nullptr, false},
      {"a volume's name", [](Volume& v) { if (v.index == 1) v.name = L"c.qxpkg.001"; }, nullptr, false},
      {"version_to", nullptr, [](PatchInfo& p) { p.version_to = L"3"; }, false},
      {"one more package", nullptr, [](PatchInfo& p) { p.AddVolume(MakeVolume(5, L"c", L"C")); }, false},
  };
  for (const Case& c : cases) {
    PatchInfo changed = TwoPackages(c.volume);
    if (c.change) c.change(changed);
    // Both sides are built from separate objects, so equality has to come from the contents and
    // not from shared packages.
    EXPECT_EQ(changed == TwoPackages(), c.equal) << c.what;
    EXPECT_EQ(changed != TwoPackages(), !c.equal) << c.what;
  }
}

TEST_F(PatchInfoTest, UpToDateAndClear) {
  // Two things are needed to be up to date: each part of the chain marked true in parts, and no
  // package listed. The steps below break one at a time.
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
  // A part with no entry counts as not latest.
  EXPECT_FALSE(info.IsPartLatest(L"client"));
  // What it is judged against stays: an emptied description is not up to date.
  EXPECT_FALSE(info.IsUpToDate());
}

}  // namespace
