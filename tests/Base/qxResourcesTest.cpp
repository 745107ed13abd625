/*
 * Looks up the resources built into the program, by type and name or by a res URL, and checks the
 * table behind the lookups. Different spellings are compared by the address of the data they find,
 * so they pass only if they lead to the same entry and not merely to equal text. The misses show
 * that part of a name or an incomplete URL finds nothing.
 */
#include "Base/qxResources.h"

#include <gtest/gtest.h>

#include "Base/qxResourceTable.h"

namespace {

using qx::utils::FindResource;
using qx::utils::FindResourceByUrl;

TEST(ResourcesTest, BuiltInDescriptionsAreCompiledIn) {
  for (const wchar_t* name :
       {L"altv/data/common/chains.xml", L"altv/data/common/launch.xml", L"global/data/localized/launcher_res.xml"}) {
    const auto data = FindResource(L"HTM", name);
    // The next line reads through the result, so a miss has to end the test here.
    ASSERT_TRUE(data) << name;
    EXPECT_EQ(data->substr(0, 5), "<?xml") << name;
  }
}

TEST(ResourcesTest, TypeAndNameIgnoreCaseAndBackslashes) {
  const auto lower = FindResource(L"htm", L"altv/data/common/chains.xml");
  ASSERT_TRUE(lower);
  for (const auto& [type, name] : {std::pair{L"HTM", L"ALTV/DATA/COMMON/CHAINS.XML"},
                                   std::pair{L"Htm", L"Altv/Data/Common/Chains.Xml"},
                                   std::pair{L"HTM", L"altv\\data\\common\\chains.xml"}}) {
    const auto data = FindResource(type, name);
    ASSERT_TRUE(data) << name;
    EXPECT_EQ(data->data(), lower->data());
  }
}

TEST(ResourcesTest, UnknownTypesAndNamesFindNothing) {
  EXPECT_FALSE(FindResource(L"HTM", L"altv/data/common/missing.xml"));
  // The name exists, but only under HTM: type and name must both match.
  EXPECT_FALSE(FindResource(L"BIN", L"altv/data/common/chains.xml"));
  // The folder part of an existing name is no entry.
  EXPECT_FALSE(FindResource(L"HTM", L"altv/data/common"));
  EXPECT_FALSE(FindResource(L"", L""));
}

TEST(ResourcesTest, EveryEntryEndsWithAZeroByteAfterItsSize) {
  ASSERT_GE(qx::utils::kEmbeddedResourceCount, 3u);
  for (std::size_t i = 0; i < qx::utils::kEmbeddedResourceCount; ++i) {
    const auto& entry = qx::utils::kEmbeddedResources[i];
    // This reads the byte just past the size on purpose: the data is one byte longer than its size
    // says, so it can be used as zero-terminated text.
    EXPECT_EQ(entry.data[entry.size], 0) << entry.name;
  }
  // One more element with a null name follows the counted ones, so a loop can end there without
  // knowing the count.
  EXPECT_EQ(qx::utils::kEmbeddedResources[qx::utils::kEmbeddedResourceCount].name, nullptr);
}

TEST(ResourcesTest, ResUrlsResolveWhateverTheModule) {
  const auto expected = FindResource(L"HTM", L"global/data/localized/launcher_res.xml");
  ASSERT_TRUE(expected);
  // The module part may be any name, and the scheme, like type and name, ignores case. A query and
  // a fragment are cut off before the lookup, as in the last URL.
  for (const wchar_t* url : {L"res://altvlauncher/htm/global/data/localized/launcher_res.xml",
                             L"RES://AltvLauncher.exe/HTM/GLOBAL/DATA/LOCALIZED/LAUNCHER_RES.XML",
                             L"res://qx_tests_base/htm/global/data/localized/launcher_res.xml?x=1#top"}) {
    const auto data = FindResourceByUrl(url);
    ASSERT_TRUE(data) << url;
    EXPECT_EQ(data->data(), expected->data());
  }
}

TEST(ResourcesTest, MalformedUrlsResolveToNothing) {
  // The fifth URL has an empty name and the sixth an empty type. The last two contain the name of
  // an existing entry but lack the res scheme.
  for (const wchar_t* url : {L"", L"res://", L"res://altvlauncher", L"res://altvlauncher/htm",
                             L"res://altvlauncher/htm/", L"res://altvlauncher//chains.xml",
                             L"file:///altvlauncher/htm/altv/data/common/chains.xml",
                             L"altv/data/common/chains.xml"}) {
    EXPECT_FALSE(FindResourceByUrl(url)) << url;
  }
}

TEST(ResourcesTest, SplitResourceUrlGivesTypeAndName) {
  std::wstring type, name;
  ASSERT_TRUE(qx::utils::SplitResourceUrl(L"res://launcher/htm/altv/html/localized/en/launcher.htm", type, name));
  // The first part after the module is the type, and the rest is the name with its slashes. The
  // split keeps the case as written.
  EXPECT_EQ(type, L"htm");
  EXPECT_EQ(name, L"altv/html/localized/en/launcher.htm");
}

}  // namespace
