// The texts that name a package and the extraction's fixed choices.
#include <gtest/gtest.h>

#include "Archive/ArchiveText.h"
#include "Archive/ExtractionPool.h"

namespace {

using qx::String;

// A single volume is given by its full path; several share one folder, named once, followed by
// bare file names. Every name ends with a semicolon and a space, the last one too.
TEST(FormatVolumeListTest, NamesOneOrSeveralVolumes) {
  const struct {
    std::vector<String> volumes;
    const wchar_t* text;
  } cases[] = {
      {{}, L""},
      {{L"/g/UpdatesData/p.qxpkg.001"}, L"/g/UpdatesData/p.qxpkg.001; "},
      {{L"/g/patches/p.qxpkg.001", L"/g/patches/p.qxpkg.002", L"/g/patches/p.qxpkg.003"},
       L"multivolume archive, path: /g/patches, volumes: p.qxpkg.001; p.qxpkg.002; p.qxpkg.003; "},
  };
  for (const auto& c : cases) EXPECT_EQ(qx::archive::FormatVolumeList(c.volumes), String(c.text));
}

TEST(ExtractThreadsTest, ProcessorsBoundedByTheSettingAndAtLeastOne) {
  // The smaller of the two numbers counts, but never less than 1: 8 and 2 give 2, 0 and 4 give 1.
  // A setting of 0 or below means one thread, not unlimited.
  const struct {
    std::int32_t processors, maxConcurrency, threads;
  } cases[] = {{4, 0, 1}, {4, -3, 1}, {4, 8, 4}, {8, 2, 2}, {0, 4, 1}, {1, 1, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(qx::archive::ComputeExtractThreads(c.processors, c.maxConcurrency), c.threads)
        << c.processors << " processors, max_concurrency " << c.maxConcurrency;
}

}  // namespace
