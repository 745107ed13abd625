// What a new copy of the diff library must show before it replaces the one in use:
// the built library and damaged copies of it.
#include <gtest/gtest.h>

#include <string>

#include "Diff/PnxdiffModule.h"
#include "DiffTestSupport.h"
#include "Support/TempDir.h"

namespace {

using qx::String;
using namespace qx::test::diff;

TEST(PnxdiffStagedProofTest, OnlyALibraryThatLoadsWithItsEntriesAndAnswersItsVersionPasses) {
  const std::string library = ReadAll(EngineFolder() + pnxdiff::PnxdiffModule::kFileName);
  ASSERT_GT(library.size(), 4096u);
  const struct {
    const char* name;
    std::string bytes;
    const wchar_t* problem;  // empty: it passes
  } cases[] = {
      {"the built library", library, L""},
      {"half of it", library.substr(0, library.size() / 2), L"truncated"},
      {"its first bytes only", library.substr(0, 64), L"truncated"},
      {"zero bytes", "", L"empty"},
      {"not an image", "garbage", L"not an ELF image"},
      // An engine module loads, but is not the diff library.
      {"another library", ReadAll(EngineFolder() + L"pnxrsync.so"), L"lacks its entry getPnxdiff"},
  };
  const qx::test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each under a name of its own: a library once loaded by a path stays known by it.
    const std::wstring path = dir.WriteFile(std::string(c.name) + ".so", c.bytes);
    const String problem = pnxdiff::PnxdiffModule::StagedProof().Problem(path);
    if (*c.problem == L'\0') {
      EXPECT_EQ(problem, String()) << problem.ToUtf8();
    } else {
      EXPECT_NE(problem.find(c.problem), String::npos) << problem.ToUtf8();
    }
  }
}

}  // namespace
