// The exported plain functions and the result texts, as a caller sees them.
#include <gtest/gtest.h>

#include <vector>

#include "DiffTestSupport.h"
#include "Support/TempDir.h"

namespace {

using namespace qx::test::diff;

TEST(Exports, VersionAndDecodableExtensions) {
  const auto& module = Library::Module();
  ASSERT_TRUE(module.IsLoaded());
  EXPECT_EQ(module.getMajorVersion(), 7);
  EXPECT_EQ(module.getMinorVersion(), 9);
  int count = 0;
  const wchar_t** list = module.getValidDecodeExtList(&count);
  // The count has to be right before that many entries are read; going on with a larger one would
  // read past the table.
  ASSERT_EQ(count, 5);
  // Copied into strings because comparing the entries themselves would compare pointers, not text.
  const std::vector<std::wstring> names(list, list + count);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"rdiff", L"bdiff", L"xdiff", L"xdiff512", L"pnxfc"}));
  // The same table on every call: it lives as long as the process.
  EXPECT_EQ(module.getValidDecodeExtList(&count), list);
}

// With no decode running, getProgress answers false and leaves the caller's 42 as it was, and a
// null pointer is accepted. A cancel at this point does not make a decode appear to run.
TEST(Exports, ProgressAndCancelWithoutADecode) {
  Library library;
  int percent = 42;
  EXPECT_FALSE(library->getProgress(&percent));
  EXPECT_EQ(percent, 42);
  library->cancel();
  EXPECT_FALSE(library->getProgress(nullptr));
}

TEST(Exports, EnginesComeFromTheLibrarysFolderByDefault) {
  Versions v(20000, 81, 3);
  const auto& module = Library::Module();
  // Taken straight from the module and given no setEngineFolder call, so the rsync engine that
  // mode 0 needs has to be found by default. The object goes back through releasePnxDiff; the
  // checks on the way there are EXPECTs, so a failed one still reaches the release.
  pnxdiff::pnxdiffInterface* object = module.getPnxdiff();
  ASSERT_NE(object, nullptr);
  const std::wstring base = v.dir.Wide("patch");
  EXPECT_EQ(object->encode(v.oldPath.c_str(), v.newPath.c_str(), base.c_str(), 0, 1, 0, 50), 0);
  const std::wstring out = v.dir.Wide("out.bin");
  EXPECT_EQ(object->decodeDefault(v.oldPath.c_str(), out.c_str(), (base + L".rdiff").c_str()), 0);
  EXPECT_TRUE(ReadAll(out) == v.newBytes);
  module.releasePnxDiff(object);
}

TEST(Exports, LoaderRefusesAMissingLibrary) {
  qx::test::TempDir dir;
  // A module object of the test's own, so the failed load leaves the one shared through
  // Library::Module alone.
  pnxdiff::PnxdiffModule module;
  EXPECT_FALSE(module.Load(dir.Wide() + L"/"));
  EXPECT_FALSE(module.IsLoaded());
  EXPECT_FALSE(module.ErrorText().empty());
}

// Codes from 101 up to the 400s are a base plus an errno: 113 is 100 + 13 (permission denied), 328
// is 300 + 28 (no space left). The base tells the file: 200 source, 300 destination, 400 diff, 100
// an unnamed one. From 500 on the texts are fixed, and an unknown code such as 513 or -2 gets the
// text of 501.
TEST(ErrorText, EveryCodeHasItsText) {
  qx::test::TempDir dir;
  // None of the three files exists: a decode that fails is enough for the library to remember
  // their paths.
  const std::wstring source = dir.Wide("old file.bin");
  const std::wstring target = dir.Wide("new.bin");
  const std::wstring diff = dir.Wide("patch.rdiff");
  Library library;
  // The texts of the file codes quote the paths of the last call.
  EXPECT_EQ(library->decodeDefault(source.c_str(), target.c_str(), diff.c_str()), 202);

  struct Case {
    int code;
    std::wstring text;
  };
  const Case cases[] = {
      {0, L"Completed successfully"},
      {1, L"The encode or decode operation was canceled"},
      {-1, L"Diff file created was too large, full file copy was performed"},
      {100, L"IO error"},
      {102, L"Error opening some file: No such file or directory\n"},
      {113, L"Error opening some file: Permission denied\n"},
      {205, L"Error opening source file ( " + source + L" ) : Input/output error\n"},
      {202, L"Error opening source file ( " + source + L" ) : No such file or directory\n"},
      {328, L"Error opening destination file ( " + target + L" ) : No space left on device\n"},
      {402, L"Error opening diff file ( " + diff + L" ) : No such file or directory\n"},
      {500, L"bad command line syntax"},
      {501, L"unexplained problem"},
      {502, L"out of memory"},
      {503, L"unexpected end of input"},
      {504, L"bad magic number at start of stream"},
      {505, L"unimplemented case"},
      {506, L"stream corrupt"},
      {507, L"library internal error"},
      {508, L"blocked waiting for input or output buffers"},
      {509, L"Unknown diff method, or diff file not found"},
      {510, L"DeltaMAX.dll wasn't loaded correctly, it's probably missing"},
      {511, L"librsync.dll wasn't loaded correctly, it's probably missing"},
      {512, L"Not enough space left on a device"},
      {513, L"unexplained problem"},
      {-2, L"unexplained problem"},
      {2, L"unexplained problem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(library.ErrorText(c.code), c.text);
  }
}

TEST(ErrorText, LengthFirstThenABufferThatSize) {
  Library library;
  int length = 0;
  library->getErrorText(100, nullptr, &length);
  EXPECT_EQ(length, 9);  // "IO error" and its terminator

  // A buffer too short is never overrun: the text is cut and terminated.
  std::vector<wchar_t> buffer(8, L'#');
  // Room for 4 characters holds three of the text and the terminator. The buffer is longer and
  // prefilled, so a write past the fourth place would show.
  int shortLength = 4;
  library->getErrorText(100, buffer.data(), &shortLength);
  EXPECT_EQ(std::wstring(buffer.data()), L"IO ");
  EXPECT_EQ(buffer[4], L'#');

  library->getErrorText(100, buffer.data(), nullptr);  // no length: nothing happens
  EXPECT_EQ(std::wstring(buffer.data()), L"IO ");
}

}  // namespace
