// The rebuilt file's sum from the decode itself (decodeWithChecksum): the engines
// that write the file through the library (bdiff, the rdiff methods) give the
// Adler-32 of what they wrote, the same as reading the file back would; xdelta3 (a
// program of its own) and a full copy (a rename) leave the file to be read; a decode
// that fails gives no sum.
#include <gtest/gtest.h>

#include <zlib.h>

#include "Diff/Library/WrapperFactory.h"
#include "DiffTestSupport.h"
#include "Platform/Text.h"

namespace {

using namespace qx::test::diff;

std::uint32_t Adler32(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      adler32_z(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

pnxdiff::DecodeChecksum Unknown() { return pnxdiff::DecodeChecksum{sizeof(pnxdiff::DecodeChecksum), 0xDEADBEEF, 7}; }

int Decode(const Library& library, const std::wstring& source, const std::wstring& target, const std::wstring& diff,
           pnxdiff::DecodeChecksum& checksum) {
  return Library::Module().decodeWithChecksum(library.Get(), source.c_str(), target.c_str(), diff.c_str(), &checksum);
}

TEST(DecodeChecksum, EnginesThatWriteTheFileGiveItsSum) {
  struct Case {
    const wchar_t* method;
    bool summed;
  };
  const Case cases[] = {{L"bdiff", true},  {L"rdiff", true}, {L"rdiff512", true},
                        {L"rdiff8192", true}, {L"xdiff", false}, {L"xdiff512", false}};
  Versions grown(200000, 71, 8);
  grown.newBytes += RandomBytes(150000, 72);
  WriteAll(grown.newPath, grown.newBytes);
  // An empty file sums to 1, not 0.
  Versions emptied(5000, 73);
  emptied.newBytes.clear();
  WriteAll(emptied.newPath, emptied.newBytes);
  Library library;
  for (const Versions* v : {&grown, &emptied}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(qx::platform::ToUtf8(c.method) + (v->newBytes.empty() ? " to an empty file" : ""));
      const auto engine = pnxdiff::CreateWrapperByMethod(c.method, EngineFolder());
      ASSERT_EQ(engine->makeWithMethod(v->oldPath, v->newPath, v->dir.Wide("patch")), 0);
      const std::wstring target = v->dir.Wide("rebuilt.bin");
      pnxdiff::DecodeChecksum checksum = Unknown();
      ASSERT_EQ(Decode(library, v->oldPath, target, v->dir.Wide("patch.") + c.method, checksum), 0);
      const std::string rebuilt = ReadAll(target);
      EXPECT_TRUE(rebuilt == v->newBytes);
      EXPECT_EQ(checksum.known, c.summed ? 1u : 0u);
      if (c.summed) {
        EXPECT_EQ(checksum.adler32, Adler32(rebuilt));
      }
    }
  }
}

TEST(DecodeChecksum, AFullCopyOrAFailedDecodeGivesNoSum) {
  Versions v(100000, 81);
  Library library;
  // A full copy is renamed into place: nothing wrote its bytes.
  const std::wstring copy = v.dir.WriteFile("whole.pnxfc", v.newBytes);
  pnxdiff::DecodeChecksum checksum = Unknown();
  EXPECT_EQ(Decode(library, v.oldPath, v.dir.Wide("copied.bin"), copy, checksum), 0);
  EXPECT_EQ(checksum.known, 0u);
  EXPECT_TRUE(ReadAll(v.dir.Wide("copied.bin")) == v.newBytes);
  // A damaged difference file: the decode's own code, and no sum of what it wrote.
  for (const wchar_t* method : {L"bdiff", L"rdiff"}) {
    SCOPED_TRACE(qx::platform::ToUtf8(method));
    const auto engine = pnxdiff::CreateWrapperByMethod(method, EngineFolder());
    ASSERT_EQ(engine->makeWithMethod(v.oldPath, v.newPath, v.dir.Wide("patch")), 0);
    const std::wstring diff = v.dir.Wide("patch.") + method;
    std::string bytes = ReadAll(diff);
    bytes.resize(bytes.size() / 2);
    WriteAll(diff, bytes);
    const std::wstring target = v.dir.Wide("cut.bin");
    checksum = Unknown();
    const int code = Decode(library, v.oldPath, target, diff, checksum);
    EXPECT_NE(code, 0);
    EXPECT_EQ(code, library->decodeDefault(v.oldPath.c_str(), target.c_str(), diff.c_str()));
    EXPECT_EQ(checksum.known, 0u);
  }
  // A record of another size is refused before anything is written.
  pnxdiff::DecodeChecksum shorter{sizeof(pnxdiff::DecodeChecksum) - 4, 0, 0};
  const std::wstring kept = v.dir.WriteFile("kept.pnxfc", v.newBytes);
  const std::wstring untouched = v.dir.Wide("untouched.bin");
  EXPECT_EQ(Decode(library, v.oldPath, untouched, kept, shorter), pnxdiff::RESULT_BAD_SYNTAX);
  EXPECT_TRUE(Exists(kept));
  EXPECT_FALSE(Exists(untouched));
}

}  // namespace
