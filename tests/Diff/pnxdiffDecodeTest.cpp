// Decoding through the exported interface: full copies, methods it does not
// know, broken diffs, missing engine modules, cancel and progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "Diff/Library/WrapperFactory.h"
#include "DiffTestSupport.h"
#include "Platform/Text.h"
#include "Support/TempDir.h"
#include "Support/WaitFor.h"

namespace {

using namespace qx::test::diff;
using Clock = std::chrono::steady_clock;

// The method doubles as the file extension, and the extension is what later picks the engine for
// decoding: base ".../patch" with method "rdiff" gives ".../patch.rdiff". A failed encode is
// recorded without stopping the test, so the path comes back either way.
std::wstring MakeDiff(const std::wstring& method, const std::wstring& oldPath, const std::wstring& newPath,
                      const std::wstring& base) {
  const auto engine = pnxdiff::CreateWrapperByMethod(method, EngineFolder());
  EXPECT_EQ(engine->makeWithMethod(oldPath, newPath, base), 0);
  return base + L"." + method;
}

// A full copy is consumed by its decode: the difference file itself becomes the target, replacing
// what stood there, so a second decode of the same path has nothing left to move.
TEST(Decode, FullCopyIsMovedIntoPlace) {
  qx::test::TempDir dir;
  const std::wstring diff = dir.WriteFile("game.exe.pnxfc", "the whole new file");
  const std::wstring target = dir.WriteFile("game.exe.tmp", "an older file in the way");
  Library library;
  // No file was written at the source path, so this also shows that a full copy decodes without an
  // installed file.
  EXPECT_EQ(library->decodeDefault(dir.Wide("unused").c_str(), target.c_str(), diff.c_str()), 0);
  EXPECT_EQ(dir.ReadFile("game.exe.tmp"), "the whole new file");
  EXPECT_FALSE(Exists(diff));
  // Gone already: the rename fails, and the target has been deleted by then.
  EXPECT_EQ(library->decodeDefault(dir.Wide("unused").c_str(), target.c_str(), diff.c_str()), 509);
  EXPECT_FALSE(Exists(target));
}

TEST(Decode, FullCopyMovesAcrossFileSystems) {
  // /dev/shm is a memory file system apart from the temporary folder's disk.
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  qx::test::TempDir dir;
  // The folder borrows the temporary folder's own name, which keeps it apart from those of other
  // tests running at the same time.
  const std::filesystem::path shm = std::filesystem::path("/dev/shm") / dir.Path().filename();
  std::filesystem::create_directory(shm);
  const std::wstring diff = qx::platform::FromUtf8((shm / "data.pak.pnxfc").string());
  WriteAll(diff, "copied whole");
  Library library;
  const std::wstring target = dir.Wide("data.pak");
  EXPECT_EQ(library->decodeDefault(dir.Wide("unused").c_str(), target.c_str(), diff.c_str()), 0);
  EXPECT_EQ(ReadAll(target), "copied whole");
  // A rename cannot cross file systems, so the bytes have to be copied; the difference file must
  // still be gone afterwards, as after a plain move.
  EXPECT_FALSE(Exists(diff));
  // This folder lies outside dir, so the test removes it itself.
  std::filesystem::remove_all(shm);
}

// The method is the text after the last dot, matched whole and by case: "file.rdiff.gz" counts as
// "gz", "file.RDIFF" is not "rdiff", and "bdiff2" does not pass for "bdiff". The refusal comes
// before the target is created.
TEST(Decode, UnknownMethodsAreRefused) {
  qx::test::TempDir dir;
  const std::wstring source = dir.WriteFile("old.bin", "old");
  Library library;
  for (const char* name : {"nodot", "file.zip", "file.RDIFF", "file.", "file.rdiff.gz", "file.bdiff2"}) {
    SCOPED_TRACE(name);
    const std::wstring diff = dir.WriteFile(name, "whatever");
    const std::wstring target = dir.Wide("out.bin");
    EXPECT_EQ(library->decodeDefault(source.c_str(), target.c_str(), diff.c_str()), 509);
    EXPECT_FALSE(Exists(target));
  }
}

// The same damage gives different codes by engine, and callers see these numbers: an empty file is
// 503 for rdiff, 100 for xdiff and 504 for bdiff.
TEST(Decode, BrokenDiffsGiveTheirCodes) {
  Versions v(400000, 31, 30);
  struct Case {
    const wchar_t* method;
    const char* damage;
    int result;
  };
  const Case cases[] = {
      {L"rdiff", "junk", 504},       {L"rdiff", "cut", 503},        {L"rdiff", "empty", 503},
      {L"rdiff512", "junk", 504},    {L"xdiff", "junk", 506},       {L"xdiff", "header", 506},
      // xdelta3 finds nothing to output in a cut diff: a plain failure.
      {L"xdiff", "cut", 100},        {L"xdiff", "empty", 100},      {L"xdiff512", "junk", 506},
      {L"bdiff", "junk", 504},       {L"bdiff", "flipped", 504},    {L"bdiff", "header", 504},
      {L"bdiff", "cut", 504},        {L"bdiff", "empty", 504},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::platform::ToUtf8(c.method) + " " + c.damage);
    // Made anew for each case, because the damaged bytes are written back over the same path.
    const std::wstring diff = MakeDiff(c.method, v.oldPath, v.newPath, v.dir.Wide("patch"));
    std::string bytes = ReadAll(diff);
    const std::string damage = c.damage;
    // Junk keeps the size of the real diff, so only the content can give it away; the fixed seed
    // makes each run see the same bytes.
    if (damage == "junk") bytes = RandomBytes(bytes.size(), 77);
    if (damage == "cut") bytes.resize(bytes.size() / 2);
    if (damage == "empty") bytes.clear();
    // Changes up to 64 bytes from the middle on and leaves the start intact, so the decoder gets
    // past the header before it meets the damage.
    if (damage == "flipped")
      for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64 && i < bytes.size(); ++i) bytes[i] ^= 0x5A;
    // Bytes 4 to 11 change while the first four, the format's magic number, stay. The decoder
    // therefore recognises the format and has to fail on the fields behind it.
    if (damage == "header")
      for (std::size_t i = 4; i < 12 && i < bytes.size(); ++i) bytes[i] ^= 0x5A;
    WriteAll(diff, bytes);

    Library library;
    EXPECT_EQ(library->decodeDefault(v.oldPath.c_str(), v.dir.Wide("out.bin").c_str(), diff.c_str()), c.result);
  }
}

// For rdiff the code tells which file failed: 202 the source, 302 the target, 402 the difference
// file. bdiff answers 102 for a missing source and for a target that cannot be created alike.
// /dev/full opens normally but fails each write as a full disk would, which gives 512 with every
// engine.
TEST(Decode, UnreadableAndUnwritableFiles) {
  Versions v(100000, 41, 5);
  const std::wstring missing = v.dir.Wide("missing.bin");
  const std::wstring noFolder = v.dir.Wide("no/such/folder/out.bin");
  struct Case {
    const wchar_t* method;
    bool sourceMissing;
    std::wstring target;
    int result;
  };
  const Case cases[] = {
      {L"rdiff", true, v.dir.Wide("out.bin"), 202},  {L"rdiff", false, noFolder, 302},
      {L"rdiff", false, L"/dev/full", 512},       {L"xdiff", false, L"/dev/full", 512},
      {L"xdiff", true, v.dir.Wide("out.bin"), 100},  {L"bdiff", true, v.dir.Wide("out.bin"), 102},
      {L"bdiff", false, noFolder, 102},            {L"bdiff", false, L"/dev/full", 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::platform::ToUtf8(c.method + (L" " + c.target)));
    const std::wstring diff = MakeDiff(c.method, v.oldPath, v.newPath, v.dir.Wide("patch"));
    Library library;
    const std::wstring source = c.sourceMissing ? missing : v.oldPath;
    EXPECT_EQ(library->decodeDefault(source.c_str(), c.target.c_str(), diff.c_str()), c.result);
  }
  // A missing diff file.
  Library library;
  EXPECT_EQ(library->decodeDefault(v.oldPath.c_str(), v.dir.Wide("out.bin").c_str(), v.dir.Wide("none.rdiff").c_str()),
            402);
}

TEST(Decode, MissingOrIncompleteEngineModules) {
  qx::test::TempDir dir;
  // Holds no engine modules. The closing slash matters where file names are appended directly to
  // the folder.
  const std::wstring emptyFolder = dir.Wide() + L"/";
  const std::wstring source = dir.WriteFile("old.bin", "old");
  const std::wstring diff = dir.WriteFile("patch.bin", "diff");
  struct Case {
    std::wstring folder;
    const wchar_t* extension;
    int result;
    const char* said;
  };
  // rdiff tells a module that is absent from one that lacks an entry, by its message but not by
  // its code; bdiff says the same for both.
  const Case cases[] = {
      {emptyFolder, L"rdiff", 511, "librsync.dll was not found\n"},
      {emptyFolder, L"rdiff8192", 511, "librsync.dll was not found\n"},
      {emptyFolder, L"bdiff", 510, "DeltaMax is not loaded\n"},
      {IncompleteEngineFolder(), L"rdiff", 511, "rsync was not loaded correctly\n"},
      {IncompleteEngineFolder(), L"bdiff", 510, "DeltaMax is not loaded\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::platform::ToUtf8(c.folder + c.extension));
    Library library;
    library->setEngineFolder(c.folder.c_str());
    // The content is never a real diff; the extension alone decides which engine is asked for, and
    // so which failure appears.
    const std::wstring named = dir.Wide("patch.") + c.extension;
    // Extensions recur among the cases (rdiff and bdiff come twice), and without overwriting,
    // copy_file would throw on the second.
    std::filesystem::copy_file(qx::platform::ToUtf8(diff), qx::platform::ToUtf8(named),
                               std::filesystem::copy_options::overwrite_existing);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(library->decode(source.c_str(), dir.Wide("out.bin").c_str(), named.c_str(), 1), c.result);
    // The engine tells first, when it is made.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.said) + " Started decoding process...\n");
  }
}

TEST(Decode, VerboseDecodeSaysWhatItDoes) {
  Versions v(50000, 51, 5);
  const std::wstring diff = MakeDiff(L"rdiff", v.oldPath, v.newPath, v.dir.Wide("patch"));
  Library library;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(library->decode(v.oldPath.c_str(), v.dir.Wide("out.bin").c_str(), diff.c_str(), 2), 0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  // The text holds the elapsed time, which differs from run to run, so only the parts before and
  // after it are compared. The failure below prints no time and is compared whole.
  EXPECT_TRUE(said.starts_with(" Started decoding process...\n Decoder created, starting...\n"
                               "Decoding finished successfully in "))
      << said;
  EXPECT_TRUE(said.ends_with("  ms\n Decoding process finished.\n")) << said;

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(library->decode(v.oldPath.c_str(), v.dir.Wide("out.bin").c_str(), v.dir.Wide("none.rdiff").c_str(), 1), 402);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " Started decoding process...\nDecoding failed with error code :402\n Decoding process finished.\n");
}

// Diffs that take minutes to apply, writing to /dev/null: a long run of
// repeated copies or frames, built from a real diff of a small file.
std::wstring LongDiff(const std::wstring& method, const qx::test::TempDir& dir, const std::wstring& oldPath) {
  const std::wstring base = dir.Wide("long");
  const std::wstring diff = base + L"." + method;
  if (method == L"xdiff") {
    // VCDIFF: a header, then windows of one RUN of 16 MiB zeros each.
    const std::string header("\xD6\xC3\xC4\x00\x00", 5);
    // The length is given because the bytes include zeros, where building from a plain C string
    // would stop.
    const std::string window("\x00\x0E\x88\x80\x80\x00\x00\x01\x05\x00\x00\x00\x88\x80\x80\x00", 16);
    std::string bytes = header;
    // 200000 windows of 16 bytes make a file of about 3.2 MB that stands for some 3 TiB of output.
    for (int i = 0; i < 200000; ++i) bytes += window;
    WriteAll(diff, bytes);
    return diff;
  }
  // The old file is diffed against itself, so the result only refers back to it and stays small
  // enough to repeat.
  MakeDiff(method, oldPath, oldPath, base);
  std::string one = ReadAll(diff);
  std::string bytes;
  if (method == L"rdiff") {
    // rsync: the magic, the commands that copy the whole file, the end mark.
    const std::string commands = one.substr(4, one.size() - 5);
    // Only the commands are repeated. An end mark left between them would end the decode after one
    // copy, so a single one closes the run. With a 4 MiB old file, 200000 copies come to about 780
    // GiB.
    bytes = one.substr(0, 4);
    for (int i = 0; i < 200000; ++i) bytes += commands;
    bytes += '\0';
  } else {
    for (int i = 0; i < 100000; ++i) bytes += one;  // zstd: one frame after another
  }
  WriteAll(diff, bytes);
  return diff;
}

class CancelDecode : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(CancelDecode, EndsWhenCancelled) {
  qx::test::TempDir dir;
  const std::wstring oldPath = dir.WriteFile("old.bin", RandomBytes(4 << 20, 61));
  const std::wstring diff = LongDiff(GetParam(), dir, oldPath);
  Library library;
  int percent = -1;
  EXPECT_FALSE(library->getProgress(&percent));
  library->cancel();  // nothing runs yet: no effect

  // decodeDefault blocks until it ends, so it runs on a thread of its own while this one asks for
  // progress and cancels through the same object. The future is declared after what the lambda
  // refers to, so it is destroyed first, and its destructor waits for the decode.
  auto decode = std::async(std::launch::async, [&] {
    return library->decodeDefault(oldPath.c_str(), L"/dev/null", diff.c_str());
  });
  // Running: progress is told, below 100.
  const auto started = Clock::now();
  // The new thread may not have reached the engine yet; getProgress stays false until a decode is
  // running.
  while (!library->getProgress(&percent)) {
    ASSERT_LT(Clock::now() - started, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Lets the decode get well under way, then makes sure it has not ended by itself; otherwise the
  // cancel below would prove nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(decode.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the decode is not long";
  ASSERT_TRUE(library->getProgress(&percent));
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 99);

  // The decode ends soon after the cancel; the limit only bounds a decode that ignores it.
  library->cancel();
  ASSERT_EQ(decode.wait_for(qx::test::Deadline(std::chrono::seconds(5))), std::future_status::ready);
  // 1 is the code for a cancelled operation, apart from the failure codes.
  EXPECT_EQ(decode.get(), 1);
  EXPECT_FALSE(library->getProgress(&percent));
  EXPECT_EQ(library.ErrorText(1), L"The encode or decode operation was canceled");
}

// The method becomes the end of the test's name, as in "EndsWhenCancelled/rdiff"; gtest allows
// only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(EveryEngine, CancelDecode, ::testing::Values(L"rdiff", L"xdiff", L"bdiff"),
                         [](const auto& instance) { return qx::platform::ToUtf8(instance.param); });

// getProgress and cancel from another thread while decodes start and end in a
// loop: they must never reach an engine that is being released.
TEST(Decode, ProgressAndCancelRaceWithShortDecodes) {
  Versions v(20000, 71, 3);
  const std::wstring diff = MakeDiff(L"rdiff", v.oldPath, v.newPath, v.dir.Wide("patch"));
  Library library;
  std::atomic<bool> done{false};
  // Either answer from getProgress is valid here, as a decode may start or end between two calls;
  // only the bound on the percentage is checked.
  std::thread poller([&] {
    int percent = 0;
    while (!done) {
      if (library->getProgress(&percent)) {
        EXPECT_LE(percent, 99);
      }
      std::this_thread::yield();
    }
  });
  // Indexed by result code: decodes that finished at 0, cancelled ones at 1. The check in the loop
  // must stay ahead of the increment, since another code would index past the array.
  int results[2] = {0, 0};
  for (int i = 0; i < 150; ++i) {
    const int r = library->decodeDefault(v.oldPath.c_str(), v.dir.Wide("out.bin").c_str(), diff.c_str());
    ASSERT_TRUE(r == 0 || r == 1) << r;
    ++results[r];
    if (i % 3 == 0) library->cancel();
  }
  // The poller loops until this is set, so it has to come before the join.
  done = true;
  poller.join();
  // At least one decode must have run to its end; a loop in which all were cancelled would not do.
  EXPECT_GT(results[0], 0);
}

}  // namespace
