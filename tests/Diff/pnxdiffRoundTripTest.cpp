// Every method: a diff made from an old and a new file, applied through the
// library's exported interface, gives back the new file byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "Diff/Library/WrapperFactory.h"
#include "Diff/pnxdiffInterface.h"
#include "DiffTestSupport.h"
#include "Platform/Text.h"
#include "Support/TempDir.h"

namespace {

using namespace qx::test::diff;

struct FilePair {
  const char* name;
  std::string oldBytes;
  std::string newBytes;
};

std::vector<FilePair> Pairs() {
  const std::string base = RandomBytes(1 << 20, 7);
  return {
      {"scattered edits", base, ScatteredEdits(base, 11, 40)},
      {"identical", base, base},
      {"unrelated", RandomBytes(4096, 1), RandomBytes(5000, 2)},
      {"one byte", "a", "b"},
      {"grown from little", "head", "head" + RandomBytes(70000, 3)},
  };
}

class RoundTrip : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(RoundTrip, DecodeRebuildsTheNewFile) {
  const std::wstring method = GetParam();
  for (const FilePair& pair : Pairs()) {
    SCOPED_TRACE(pair.name);
    qx::test::TempDir dir;
    const std::wstring oldPath = dir.WriteFile("old.bin", pair.oldBytes);
    const std::wstring newPath = dir.WriteFile("new.bin", pair.newBytes);
    const std::wstring base = dir.Wide("patch");
    Library library;
    ASSERT_NE(library.Get(), nullptr);

    std::wstring diff = base + L"." + method;
    if (method == L"pnxfc") {
      // A threshold of 0 makes every diff too large: the library writes a full copy.
      ASSERT_EQ(library->encode(oldPath.c_str(), newPath.c_str(), base.c_str(), 0, 1, 0, 0), -1);
    } else {
      const auto engine = pnxdiff::CreateWrapperByMethod(method, EngineFolder());
      ASSERT_TRUE(engine && engine->isLoaded());
      ASSERT_EQ(engine->makeWithMethod(oldPath, newPath, base), 0);
    }
    ASSERT_TRUE(Exists(diff));

    const std::wstring rebuilt = dir.Wide("rebuilt.bin");
    ASSERT_EQ(library->decodeDefault(oldPath.c_str(), rebuilt.c_str(), diff.c_str()), 0);
    EXPECT_TRUE(ReadAll(rebuilt) == pair.newBytes);
    EXPECT_TRUE(ReadAll(oldPath) == pair.oldBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, RoundTrip,
                         ::testing::Values(L"rdiff", L"rdiff512", L"rdiff8192", L"xdiff", L"xdiff512", L"bdiff",
                                           L"pnxfc"),
                         [](const auto& instance) { return qx::platform::ToUtf8(instance.param); });

// The library's own encode (rsync, xdelta or their weighted choice), then decode.
TEST(EncodeThenDecode, EveryModeRebuildsTheNewFile) {
  const std::string oldBytes = RandomBytes(300000, 5);
  const std::string newBytes = ScatteredEdits(oldBytes, 6, 25);
  struct Case {
    unsigned mode;
    unsigned count;
    const wchar_t* extension;
  };
  for (const Case c : {Case{0, 1, L"rdiff"}, Case{1, 1, L"xdiff"}, Case{2, 2, nullptr}}) {
    SCOPED_TRACE(c.mode);
    qx::test::TempDir dir;
    const std::wstring oldPath = dir.WriteFile("old.bin", oldBytes);
    const std::wstring newPath = dir.WriteFile("new.bin", newBytes);
    const std::wstring base = dir.Wide("patch");
    Library library;
    ASSERT_EQ(library->encode(oldPath.c_str(), newPath.c_str(), base.c_str(), c.mode, c.count, 0, 50), 0);

    std::wstring diff;
    for (const wchar_t* e : {L"rdiff", L"xdiff"})
      if (Exists(base + L"." + e)) diff = base + L"." + e;
    ASSERT_FALSE(diff.empty());
    if (c.extension) {
      EXPECT_EQ(diff, base + L"." + c.extension);
    }

    const std::wstring rebuilt = dir.Wide("rebuilt.bin");
    ASSERT_EQ(library->decode(oldPath.c_str(), rebuilt.c_str(), diff.c_str(), 0), 0);
    EXPECT_TRUE(ReadAll(rebuilt) == newBytes);
  }
}

// A folder whose name is not UTF-8 ("game\xFF"), reached with the wide paths the
// launcher holds for it: every engine makes and applies its diff there, and the
// library's own encode and full copy work there, all on the folder's own bytes.
TEST(NonUtf8Folder, EveryMethodWorksOnTheFoldersOwnBytes) {
  namespace fs = std::filesystem;
  qx::test::TempDir dir;
  const fs::path folder = dir.Path() / std::string("game\xFF");
  fs::create_directory(folder);
  const auto wide = [&](const std::string& name) { return qx::platform::FromSystemBytes((folder / name).string()); };
  const std::string oldBytes = RandomBytes(200000, 21);
  const std::string newBytes = ScatteredEdits(oldBytes, 22, 20);
  std::ofstream(folder / "old.bin", std::ios::binary) << oldBytes;
  std::ofstream(folder / "new.bin", std::ios::binary) << newBytes;
  const auto bytesOf = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Library library;
  ASSERT_NE(library.Get(), nullptr);

  struct Case {
    const char* method;  // the diff's extension
    bool byEngine;       // made by the method's engine, else by the library's encode:
    unsigned mode;       // ...in this mode
    int threshold;       // ...with this threshold (0: always a full copy)
    int encoded;
  };
  const Case cases[] = {
      {"rdiff", true, 0, 0, 0},  {"rdiff512", true, 0, 0, 0}, {"xdiff", true, 0, 0, 0},
      {"xdiff512", true, 0, 0, 0}, {"bdiff", true, 0, 0, 0},  {"rdiff", false, 0, 50, 0},
      {"xdiff", false, 1, 50, 0},  {"pnxfc", false, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.byEngine ? " by its engine" : " by the library"));
    const std::wstring method = qx::platform::FromUtf8(c.method);
    if (c.byEngine) {
      const auto engine = pnxdiff::CreateWrapperByMethod(method, EngineFolder());
      ASSERT_TRUE(engine && engine->isLoaded());
      EXPECT_EQ(engine->makeWithMethod(wide("old.bin"), wide("new.bin"), wide("patch")), c.encoded);
    } else {
      EXPECT_EQ(library->encode(wide("old.bin").c_str(), wide("new.bin").c_str(), wide("patch").c_str(), c.mode, 1, 0,
                                c.threshold),
                c.encoded);
    }
    const fs::path diff = folder / ("patch." + std::string(c.method));
    ASSERT_TRUE(fs::exists(diff));
    EXPECT_EQ(library->decodeDefault(wide("old.bin").c_str(), wide("rebuilt.bin").c_str(), wide(diff.filename().string()).c_str()),
              0);
    EXPECT_TRUE(bytesOf(folder / "rebuilt.bin") == newBytes);
    fs::remove(diff);
    fs::remove(folder / "rebuilt.bin");
  }
  // Nothing was written under the name with the byte replaced.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(bytesOf(folder / "old.bin") == oldBytes);
}

}  // namespace
