// What a decode needs, as each engine reads it from the difference file's own
// headers (getDecodeNeeds): every frame or window of it, not the first alone. The
// bdiff decoder holds each frame to what it declares, and tells the kinds of damage
// apart (getDecodeFailureReason) behind the one result code they share.
#include <gtest/gtest.h>

#include <filesystem>

#include "Diff/Library/WrapperFactory.h"
#include "Diff/Library/xDeltaWrapper.h"
#include "DiffTestSupport.h"
#include "Platform/Text.h"
#include "Support/ZstdFrameHeader.h"
#include "Support/ZstdFrames.h"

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
  };
  const Case cases[] = {
      // The whole source and a window over the rebuilt file, with the decoder's buffers.
      {L"bdiff", oldSize + newSize, oldSize + newSize + 4 * kMiB},
      // The source (below its source window), the input window and the largest target window.
      {L"xdiff", oldSize + 16 * kMiB, oldSize + 16 * kMiB + newSize},
      {L"xdiff512", oldSize + 16 * kMiB, oldSize + 16 * kMiB + newSize},
      // Streams, whatever the files.
      {L"rdiff", 8 * kMiB, 8 * kMiB},
  };
  Library library;
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::platform::ToUtf8(c.method));
    const std::wstring diff = MakeDiff(c.method, v);
    pnxdiff::DecodeNeeds needs{};
    ASSERT_EQ(NeedsOf(library, v.oldPath, diff, needs), 0);
    EXPECT_GE(needs.memory, c.leastMemory);
    EXPECT_LE(needs.memory, c.mostMemory);
    // Every engine's difference file says how large the rebuilt file is.
    EXPECT_EQ(needs.resultKnown, 1u);
    EXPECT_EQ(needs.resultSize, newSize);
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

// A tiny file that grows large from copies of itself, as a difference file of a few
// kilobytes can say: every engine names the rebuilt file's real size, xdelta3's over
// windows of 16 MiB (the first alone would say 16 MiB), rsync's over its copies (the
// installed file's size, the old estimate, would say 4 KiB).
TEST(DecodeNeeds, AFileThatGrowsIsNamedByItsRealSize) {
  Versions v(4096, 81, 0);
  v.newBytes.clear();
  for (int i = 0; v.newBytes.size() < (40u << 20); ++i) v.newBytes += v.oldBytes + std::to_string(i);
  WriteAll(v.newPath, v.newBytes);
  Library library;
  for (const wchar_t* method : {L"bdiff", L"xdiff", L"xdiff512", L"rdiff", L"rdiff512"}) {
    SCOPED_TRACE(qx::platform::ToUtf8(method));
    const std::wstring diff = MakeDiff(method, v);
    EXPECT_LT(std::filesystem::file_size(std::filesystem::path(diff)), 4u << 20);
    pnxdiff::DecodeNeeds needs{};
    ASSERT_EQ(NeedsOf(library, v.oldPath, diff, needs), 0);
    EXPECT_EQ(needs.resultKnown, 1u);
    EXPECT_EQ(needs.resultSize, v.newBytes.size());
    if (std::wstring(method).starts_with(L"xdiff")) {
      pnxdiff::VcdiffTargets windows;
      ASSERT_TRUE(pnxdiff::ReadVcdiffTargets(diff, windows));
      EXPECT_GE(windows.windows, 3u);
      EXPECT_EQ(windows.total, v.newBytes.size());
    }
  }
}

// A bdiff file as other zstd encoders may write it: a small frame that declares its
// size, then frames that do not, and a frame zstd skips. Every frame counts, those
// without a size by what their blocks hold, and the file decodes to all they rebuild.
TEST(DecodeNeeds, EveryFrameOfABdiffFileCounts) {
  Versions v(4096, 91, 0);
  const std::string first = RandomBytes(1024, 92);
  std::string later;
  for (int i = 0; later.size() < 300000; ++i) later += v.oldBytes.substr(i % 7 * 100, 3000) + std::to_string(i);
  const qx::test::ZstdFrameOptions sizeless{.declareSize = false, .windowLog = 13};
  const std::string frames = qx::test::PatchFromFrame(v.oldBytes, first) +
                             qx::test::PatchFromFrame(v.oldBytes, later, sizeless) + qx::test::SkippableFrame("note") +
                             qx::test::PatchFromFrame(v.oldBytes, later, sizeless) +
                             qx::test::PatchFromFrame(v.oldBytes, later, sizeless);
  const std::wstring diff = v.dir.WriteFile("patch.bdiff", frames);
  const std::uint64_t rebuilt = first.size() + 3 * later.size();

  Library library;
  pnxdiff::DecodeNeeds needs{};
  ASSERT_EQ(NeedsOf(library, v.oldPath, diff, needs), 0);
  // At most: a frame's last block may hold less than a block's most (8 KiB here).
  EXPECT_EQ(needs.resultKnown, 2u);
  EXPECT_GE(needs.resultSize, rebuilt);
  EXPECT_LE(needs.resultSize, rebuilt + 3 * 8192);
  EXPECT_GE(needs.memory, v.oldBytes.size() + 8192);
  EXPECT_LE(needs.memory, v.oldBytes.size() + 4 * kMiB);

  const std::wstring out = v.dir.Wide("out.bin");
  ASSERT_EQ(library->decodeDefault(v.oldPath.c_str(), out.c_str(), diff.c_str()), 0);
  EXPECT_TRUE(ReadAll(out) == first + later + later + later);
  EXPECT_EQ(std::wstring(Library::Module().getDecodeFailureReason(library.Get())), L"");
}

// Damaged bdiff files share result code 504 ("bad magic number at start of stream");
// the reason tells them apart. A frame that rebuilds more than it declares (the second
// here) is stopped before anything beyond the declaration is written.
TEST(DecodeNeeds, EachKindOfDamageHasItsReason) {
  Versions v(4096, 101, 0);
  const std::string first = RandomBytes(1024, 102);
  std::string second;
  for (int i = 0; second.size() < 65536; ++i) second += v.oldBytes.substr(i % 5 * 300, 2000) + std::to_string(i);
  const std::string sized = qx::test::PatchFromFrame(v.oldBytes, second, {.declareSize = true, .windowLog = 13});
  const std::string sizeless = qx::test::PatchFromFrame(v.oldBytes, second, {.declareSize = false, .windowLog = 13});
  const std::string head = qx::test::PatchFromFrame(v.oldBytes, first);
  // Larger than the decoder's output buffer: it comes out block by block.
  std::string large;
  for (int i = 0; large.size() < (3u << 20); ++i) large += v.oldBytes.substr(i % 5 * 300, 2000) + std::to_string(i);
  const std::string largeFrame = qx::test::PatchFromFrame(v.oldBytes, large, {.declareSize = true, .windowLog = 13});
  struct Case {
    const char* name;
    std::string file;
    int needsResult;
    const wchar_t* reason;
    std::uint64_t mostWritten;
  };
  const Case cases[] = {
      {"a second frame beyond its declared size", head + qx::test::WithContentSize(sized, 2048), 0,
       L"a frame rebuilds more than its header declares", first.size() + 2048},
      {"a large second frame beyond its declared size", head + qx::test::WithContentSize(largeFrame, 2 << 20), 0,
       L"a frame rebuilds more than its header declares", first.size() + (2 << 20)},
      {"a second frame cut off", head + sizeless.substr(0, sizeless.size() - 10), 504,
       L"the file ends inside a frame", 0},
      {"a header cut off", head + sizeless.substr(0, 5), 504, L"the file ends inside a frame", 0},
      {"a frame whose blocks cannot hold its declared size", head + qx::test::WithContentSize(sized, 1 << 30), 504,
       L"not a zstd frame, or a frame's data is damaged", 0},
      {"a window beyond what the files need", qx::test::WithWindowLog(sized, 30), 504,
       L"a frame asks for a window beyond what the installed and the rebuilt file need", 0},
      {"no zstd frame", RandomBytes(5000, 103), 504, L"not a zstd frame, or a frame's data is damaged", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring diff = v.dir.WriteFile("patch.bdiff", c.file);
    const std::wstring out = v.dir.Wide("out.bin");
    std::filesystem::remove(std::filesystem::path(out));
    Library library;
    pnxdiff::DecodeNeeds needs{};
    EXPECT_EQ(NeedsOf(library, v.oldPath, diff, needs), c.needsResult);
    EXPECT_EQ(library->decodeDefault(v.oldPath.c_str(), out.c_str(), diff.c_str()), 504);
    EXPECT_EQ(library.ErrorText(504), L"bad magic number at start of stream");
    EXPECT_EQ(std::wstring(Library::Module().getDecodeFailureReason(library.Get())), c.reason);
    const std::uint64_t written = Exists(out) ? std::filesystem::file_size(std::filesystem::path(out)) : 0;
    EXPECT_LE(written, c.mostWritten);
  }
}

}  // namespace
