// What a decode needs, as each engine reads it from the difference file's own
// header (getDecodeNeeds), and the bdiff decoder's refusal of a window that the
// two files do not need.
#include <gtest/gtest.h>

#include "Diff/Library/WrapperFactory.h"
#include "DiffTestSupport.h"
#include "Platform/Text.h"
#include "Support/ZstdFrameHeader.h"

namespace {

using namespace qx::test::diff;
constexpr std::uint64_t kMiB = 1 << 20;

std::wstring MakeDiff(const std::wstring& method, const Versions& v) {
  const auto engine = pnxdiff::CreateWrapperByMethod(method, EngineFolder());
  EXPECT_EQ(engine->makeWithMethod(v.oldPath, v.newPath, v.dir.Wide("patch")), 0);
  return v.dir.Wide("patch.") + method;
}

int NeedsOf(const Library& library, const std::wstring& source, const std::wstring& diff,
            pnxdiff::DecodeNeeds& needs) {
  needs = pnxdiff::DecodeNeeds{sizeof(pnxdiff::DecodeNeeds), 0, 0, 0};
  return Library::Module().getDecodeNeeds(library.Get(), source.c_str(), diff.c_str(), &needs);
}

TEST(DecodeNeeds, EachEngineReadsThemFromTheDifferenceFile) {
  // A file that grows: 300 KB from 100 KB.
  Versions v(100000, 51, 5);
  v.newBytes += RandomBytes(200000, 52);
  WriteAll(v.newPath, v.newBytes);
  const std::uint64_t oldSize = v.oldBytes.size();
  const std::uint64_t newSize = v.newBytes.size();
  struct Case {
    const wchar_t* method;
    std::uint64_t leastMemory;
    std::uint64_t mostMemory;
    bool resultKnown;
  };
  const Case cases[] = {
      // The whole source and a window over the rebuilt file, with the decoder's buffers.
      {L"bdiff", oldSize + newSize, oldSize + newSize + 4 * kMiB, true},
      // The source (below its source window), the input window and the first target window.
      {L"xdiff", oldSize + 16 * kMiB, oldSize + 16 * kMiB + newSize, false},
      {L"xdiff512", oldSize + 16 * kMiB, oldSize + 16 * kMiB + newSize, false},
      // Streams, whatever the files.
      {L"rdiff", 8 * kMiB, 8 * kMiB, false},
  };
  Library library;
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::platform::ToUtf8(c.method));
    const std::wstring diff = MakeDiff(c.method, v);
    pnxdiff::DecodeNeeds needs{};
    ASSERT_EQ(NeedsOf(library, v.oldPath, diff, needs), 0);
    EXPECT_GE(needs.memory, c.leastMemory);
    EXPECT_LE(needs.memory, c.mostMemory);
    EXPECT_EQ(needs.resultKnown, c.resultKnown ? 1u : 0u);
    EXPECT_EQ(needs.resultSize, c.resultKnown ? newSize : 0u);
  }
  // A full copy is moved: no memory, and it is the rebuilt file.
  const std::wstring copy = v.dir.WriteFile("whole.pnxfc", std::string(1234, 'c'));
  pnxdiff::DecodeNeeds needs{};
  ASSERT_EQ(NeedsOf(library, v.oldPath, copy, needs), 0);
  EXPECT_EQ(needs.memory, 0u);
  EXPECT_EQ(needs.resultKnown, 1u);
  EXPECT_EQ(needs.resultSize, 1234u);
  // Without an object, the engines of the library's own folder answer the same.
  const std::wstring diff = MakeDiff(L"bdiff", v);
  pnxdiff::DecodeNeeds withObject{};
  ASSERT_EQ(NeedsOf(library, v.oldPath, diff, withObject), 0);
  needs = pnxdiff::DecodeNeeds{sizeof(pnxdiff::DecodeNeeds), 0, 0, 0};
  ASSERT_EQ(Library::Module().getDecodeNeeds(nullptr, v.oldPath.c_str(), diff.c_str(), &needs), 0);
  EXPECT_EQ(needs.memory, withObject.memory);
  EXPECT_EQ(needs.resultSize, withObject.resultSize);
}

TEST(DecodeNeeds, FilesThatCannotTellGiveTheDecodesCode) {
  Versions v(50000, 61, 5);
  Library library;
  pnxdiff::DecodeNeeds needs{};
  const std::wstring junk = v.dir.WriteFile("junk.bdiff", RandomBytes(5000, 62));
  EXPECT_EQ(NeedsOf(library, v.oldPath, junk, needs), 504);
  const std::wstring empty = v.dir.WriteFile("empty.bdiff", "");
  EXPECT_EQ(NeedsOf(library, v.oldPath, empty, needs), 504);
  const std::wstring notVcdiff = v.dir.WriteFile("junk.xdiff", RandomBytes(5000, 63));
  EXPECT_EQ(NeedsOf(library, v.oldPath, notVcdiff, needs), 506);
  EXPECT_EQ(NeedsOf(library, v.oldPath, v.dir.Wide("none.bdiff"), needs), 102);
  EXPECT_EQ(NeedsOf(library, v.oldPath, v.dir.Wide("file.zip"), needs), 509);
  // A record of another size is not written to.
  needs = pnxdiff::DecodeNeeds{sizeof(pnxdiff::DecodeNeeds) - 4, 7, 7, 7};
  EXPECT_NE(Library::Module().getDecodeNeeds(library.Get(), v.oldPath.c_str(), junk.c_str(), &needs), 0);
  EXPECT_EQ(needs.memory, 7u);
}

// A damaged header that asks for a window of gigabytes for two small files must not
// make the decoder hold them: the file is refused as any damaged difference file.
// The encoder's own window (rounded up to a power of two) still decodes.
TEST(DecodeNeeds, AWindowBeyondWhatTheFilesNeedIsRefused) {
  Versions v(300000, 71, 20);  // 300 KB + 300 KB: the two files need a window of 2^20
  const std::wstring diff = MakeDiff(L"bdiff", v);
  const std::string frame = ReadAll(diff);
  struct Case {
    int windowLog;
    int result;
  };
  const Case cases[] = {{20, 0}, {21, 504}, {31, 504}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowLog);
    WriteAll(diff, qx::test::WithWindowLog(frame, c.windowLog));
    const std::wstring out = v.dir.Wide("out.bin");
    Library library;
    pnxdiff::DecodeNeeds needs{};
    EXPECT_EQ(NeedsOf(library, v.oldPath, diff, needs), c.result);
    EXPECT_EQ(library->decodeDefault(v.oldPath.c_str(), out.c_str(), diff.c_str()), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(ReadAll(out) == v.newBytes);
      // The window is never more than the rebuilt file.
      EXPECT_LT(needs.memory, v.oldBytes.size() + v.newBytes.size() + 4 * kMiB);
    }
    std::remove(qx::platform::ToUtf8(out).c_str());
  }
}

}  // namespace
