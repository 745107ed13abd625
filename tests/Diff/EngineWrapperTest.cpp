// The engine wrappers one by one: their result translations, progress, the
// files they leave, and the third engine's callbacks.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "Diff/DiffEngines.h"
#include "Diff/Library/DeltaMaxWrapper.h"
#include "Diff/Library/DiffFiles.h"
#include "Diff/Library/WrapperFactory.h"
#include "Diff/Library/rSyncWrapper.h"
#include "Diff/Library/xDeltaWrapper.h"
#include "DiffTestSupport.h"
#include "Platform/System.h"
#include "Support/TempDir.h"

namespace {

using namespace qx::test::diff;

TEST(EngineFactory, MethodNamesAndParameters) {
  struct Case {
    const wchar_t* method;
    bool made;
    int blockLength;  // rsync only
  };
  // Names match exactly: XDIFF and rdiff1024 make no engine, and neither does pnxfc. Plain rdiff
  // uses blocks of 2048, while the other rdiff names carry their block length.
  const Case cases[] = {
      {L"bdiff", true, 0},     {L"rdiff", true, 2048},     {L"rdiff512", true, 512}, {L"rdiff8192", true, 8192},
      {L"xdiff", true, 0},     {L"xdiff512", true, 0},     {L"pnxfc", false, 0},     {L"XDIFF", false, 0},
      {L"", false, 0},         {L"rdiff1024", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.method)));
    const auto engine = pnxdiff::CreateWrapperByMethod(c.method, EngineFolder());
    ASSERT_EQ(engine != nullptr, c.made);
    if (!engine) continue;
    EXPECT_EQ(engine->getMethodName(), c.method);
    EXPECT_TRUE(engine->isLoaded());
    // Only the rsync engine has block and checksum lengths, so the cast picks it out and
    // blockLength goes unchecked in the other rows.
    if (const auto* rsync = dynamic_cast<const pnxdiff::rSyncWrapper*>(engine.get())) {
      EXPECT_EQ(rsync->getBlockLength(), c.blockLength);
      EXPECT_EQ(rsync->getStrongSumLength(), 8);
    }
  }
  EXPECT_EQ(pnxdiff::CreateEncodeCandidates(0, EngineFolder())->getMethodName(), L"rdiff");
  EXPECT_EQ(pnxdiff::CreateEncodeCandidates(1, EngineFolder())->getMethodName(), L"xdiff");
  // A null result past the last candidate is what ends a loop over the candidates.
  EXPECT_EQ(pnxdiff::CreateEncodeCandidates(2, EngineFolder()), nullptr);
}

// A method's row by its name or by a file's extension: exactly, case included; the
// full copy and any other text have none.
TEST(EngineRows, LookupByMethodAndByExtension) {
  struct Case {
    const wchar_t* text;
    const wchar_t* byMethod;     // the row found by the name; null for none
    const wchar_t* byExtension;  // the row found by the extension; null for none
  };
  // The extension is looked up with its dot and the method without it, so no text here finds a row
  // both ways. A second dot before or after the name is enough to find nothing.
  const Case cases[] = {
      {L"bdiff", L"bdiff", nullptr},         {L".bdiff", nullptr, L"bdiff"},
      {L".rdiff8192", nullptr, L"rdiff8192"}, {L"rdiff512", L"rdiff512", nullptr},
      {L".BDIFF", nullptr, nullptr},         {L"Xdiff", nullptr, nullptr},
      {L".pnxfc", nullptr, nullptr},         {L"pnxfc", nullptr, nullptr},
      {L".rdiff1024", nullptr, nullptr},     {L".xdiff.", nullptr, nullptr},
      {L"..xdiff", nullptr, nullptr},        {L".", nullptr, nullptr},
      {L"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
    const pnxdiff::DiffEngine* byMethod = pnxdiff::FindDiffEngine(c.text);
    const pnxdiff::DiffEngine* byExtension = pnxdiff::FindDiffEngineByExtension(c.text);
    // Null is turned into "-" on both sides, so a missing row can be compared without being
    // dereferenced.
    EXPECT_EQ(byMethod ? std::wstring(byMethod->method) : L"-", c.byMethod ? c.byMethod : L"-");
    EXPECT_EQ(byExtension ? std::wstring(byExtension->method) : L"-", c.byExtension ? c.byExtension : L"-");
  }
}

// Every row makes a loaded engine of its own method, so that a difference file is
// applied by the engine its extension names; the candidates of an encode are the
// rows that say so, in their order, with their weights.
TEST(EngineRows, EachRowMakesTheEngineOfItsMethod) {
  std::vector<std::wstring> candidates;
  for (const pnxdiff::DiffEngine& row : pnxdiff::DiffEngines()) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(row.method)));
    const auto engine = pnxdiff::CreateWrapperByMethod(row.method, EngineFolder());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->getMethodName(), row.method);
    EXPECT_TRUE(engine->isLoaded());
    if (row.IsEncodeCandidate()) candidates.push_back(row.method);
  }
  std::vector<std::wstring> made;
  // The engine is made in the loop condition, so the loop ends at the first index that gives null.
  for (unsigned i = 0; const auto engine = pnxdiff::CreateEncodeCandidates(i, EngineFolder()); ++i)
    made.push_back(engine->getMethodName());
  EXPECT_EQ(made, candidates);
  EXPECT_EQ(made, (std::vector<std::wstring>{L"rdiff", L"xdiff"}));
  // The weights go with the candidates by position: 1.0 for rdiff and 1.6 for xdiff. A further
  // candidate changes the size of this array as well as the list above.
  EXPECT_EQ(pnxdiff::EncodeWeights(), (std::array<double, 2>{1.0, 1.6}));
}

TEST(EngineResults, XdeltaTranslation) {
  struct Case {
    int result;
    bool cancelled;
    int code;
  };
  // A result of 0 stays a success even after a cancel, since the run had already finished; a
  // failure after a cancel becomes 1. Without a cancel, -17712, 112 and 12 have codes of their own
  // and the other failures listed become 100.
  const Case cases[] = {
      {0, false, 0},     {0, true, 0},      {-17712, false, 506}, {-17712, true, 1}, {112, false, 512},
      {12, false, 502},  {13, false, 100},  {205, false, 100},    {499, false, 100}, {5, false, 100},
      {9, false, 100},   {31, true, 1},     {-1, false, 100},
      // A run ended for writing beyond what the diff's windows declare.
      {pnxdiff::kXdeltaBeyondDeclared, false, 506},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.result << (c.cancelled ? " cancelled" : ""));
    // Each case gets a fresh engine, so that the cancel of one case cannot reach the next.
    pnxdiff::xDeltaWrapper engine("-B67108864", L"xdiff");
    if (c.cancelled) engine.cancel();
    EXPECT_EQ(engine.translateResult(c.result), c.code);
  }
}

TEST(EngineResults, XdeltaErrorOutput) {
  struct Case {
    const char* output;
    int result;
  };
  // The cause is recognised from the text xdelta3 printed. An unknown message and no output at all
  // both give 31. The other three results are those the translation above knows: -17712 becomes
  // 506, 112 becomes 512 and 12 becomes 502.
  const Case cases[] = {
      {"xdelta3: not a VCDIFF input: XD3_INVALID_INPUT\n", -17712},
      {"xdelta3: write failed: /dev/full: No space left on device\n", 112},
      {"xdelta3: file open failed: Cannot allocate memory\n", 12},
      {"xdelta3: nothing to output: x\n", 31},
      {"", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(pnxdiff::XdeltaErrorFromOutput(c.output), c.result);
  }
}

TEST(EngineResults, DeltaMaxTranslation) {
  pnxdiff::DeltaMaxWrapper engine(EngineFolder(), true);
  struct Case {
    int result;
    int code;
  };
  // The rows stand at the edges of the bands: 205 still gives 100, 206 to 299 give 502, and from
  // 300 on it is 504. Inside the first band 104 and 112 keep their own number, while 113 does not.
  // -2 and -3 have codes of their own, but -7 and 50 pass through unchanged.
  const Case cases[] = {{0, 0},     {-2, 1},     {100, 100},  {104, 104},  {112, 112}, {113, 100}, {150, 100},
                        {205, 100}, {206, 502},  {250, 502},  {299, 502},  {300, 504}, {301, 504}, {302, 504},
                        {303, 504}, {9999, 504},
                        {-7, -7},   {50, 50},    {-3, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(engine.translateResult(c.result), c.code);
  }
}

TEST(EngineResults, RsyncPassesResultsOn) {
  pnxdiff::rSyncWrapper engine(EngineFolder(), L"rdiff");
  for (int r : {0, 1, 100, 202, 506, 512, 9999}) EXPECT_EQ(engine.translateResult(r), r);
  // The load error is a fixed number for each kind of engine. It is returned for a complete module
  // too, so isLoaded has to be asked first.
  EXPECT_EQ(engine.getLoadError(), 511);
  EXPECT_EQ(pnxdiff::DeltaMaxWrapper(EngineFolder(), true).getLoadError(), 510);
}

TEST(EngineProgress, CountersGiveTruncatedPercentBelow100) {
  constexpr std::int64_t GiB = 1LL << 30;
  struct Case {
    std::int64_t counter;
    std::int64_t total;
    int percent;
  };
  // 199 of 1000 is 19.9 percent and reads 19. A finished or overshooting counter stops at 99, and
  // a total of 0 or a negative counter gives 0. The row with 5 GiB needs 64-bit arithmetic to come
  // out as 50.
  const Case cases[] = {
      {0, 100, 0},   {1, 100, 1},          {199, 1000, 19},       {99, 100, 99},         {100, 100, 99},
      {150, 100, 99}, {5, 0, 0},           {-3, 100, 0},          {5 * GiB / 2, 5 * GiB, 50},
      {0, 2147483647, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.counter << " of " << c.total);
    EXPECT_EQ(pnxdiff::CounterProgress(c.counter, c.total), c.percent);
  }
  // Before any apply the rsync engine reads 0.
  EXPECT_EQ(pnxdiff::rSyncWrapper(EngineFolder(), L"rdiff").getProgress(), 0);
}

TEST(EngineFiles, RsyncCleanUpKeepsOnlyTheDiff) {
  Versions v(30000, 3, 3);
  // The second round makes the diff again over the one that the first round kept.
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    pnxdiff::rSyncWrapper engine(EngineFolder(), L"rdiff");
    // The third argument is a base name: the engine adds a dot and its method, so patch becomes
    // patch.rdiff, with the signature beside it in patch.rdiff.sig.
    ASSERT_EQ(engine.makeWithMethod(v.oldPath, v.newPath, v.dir.Wide("patch")), 0);
    EXPECT_TRUE(Exists(v.dir.Wide("patch.rdiff.sig")));
    EXPECT_EQ(engine.getDiffFile(), v.dir.Wide("patch.rdiff"));
    EXPECT_EQ(engine.getDiffSize(), pnxdiff::GetFileSize(v.dir.Wide("patch.rdiff")));
    EXPECT_GT(engine.getSizeRatio(), 0.0);
    engine.cleanUp(keep);
    EXPECT_FALSE(Exists(v.dir.Wide("patch.rdiff.sig")));
    EXPECT_EQ(Exists(v.dir.Wide("patch.rdiff")), keep);
  }
}

TEST(EngineFiles, ApplyRecordsTheTargetAsSecondFile) {
  Versions v(30000, 5, 3);
  for (const wchar_t* method : {L"rdiff", L"xdiff", L"bdiff"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(method)));
    // The diff is made by a temporary engine and applied by another, so the second file checked
    // below can only come from the apply.
    ASSERT_EQ(pnxdiff::CreateWrapperByMethod(method, EngineFolder())->makeWithMethod(v.oldPath, v.newPath,
                                                                                     v.dir.Wide("patch")),
              0);
    const auto engine = pnxdiff::CreateWrapperByMethod(method, EngineFolder());
    ASSERT_EQ(engine->applyWithMethod(v.oldPath, v.dir.Wide("out.bin"), v.dir.Wide("patch")), 0);
    EXPECT_EQ(engine->getSecondFile(), v.dir.Wide("out.bin"));
    EXPECT_GE(engine->getElapsedTime(), 0);
    // Engines that count bytes never tell more than 99; the third engine tells what it last reported.
    if (method == std::wstring(L"bdiff")) {
      EXPECT_EQ(engine->getProgress(), 100);
    } else {
      EXPECT_GE(engine->getProgress(), 0);
      EXPECT_LE(engine->getProgress(), 99);
    }
    // The base clean-up removes a second file whenever one is set.
    engine->cleanUp(true);
    EXPECT_FALSE(Exists(v.dir.Wide("out.bin")));
  }
}

// Relative names that begin with "-" reach xdelta3 as files, not as options.
TEST(EngineFiles, XdeltaTakesDashNamesAsFiles) {
  Versions v(30000, 9, 3);
  // The working directory belongs to the whole process, so it is remembered here and put back
  // before the test ends.
  const std::wstring before = qx::platform::GetCurrentDirectory();
  ASSERT_TRUE(qx::platform::SetCurrentDirectory(v.dir.Wide()));
  std::filesystem::rename("old.bin", "-d");
  std::filesystem::rename("new.bin", "-e");
  pnxdiff::xDeltaWrapper maker("-B67108864", L"xdiff");
  // From here to the restoring call the checks are EXPECT and not ASSERT, because leaving early
  // would strand the later tests in this folder.
  EXPECT_EQ(maker.makeWithMethod(L"-d", L"-e", L"-s"), 0);
  pnxdiff::xDeltaWrapper applier("-B67108864", L"xdiff");
  EXPECT_EQ(applier.applyWithMethod(L"-d", L"-f", L"-s"), 0);
  qx::platform::SetCurrentDirectory(before);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
  EXPECT_TRUE(v.dir.ReadFile("-f") == v.newBytes);
}

TEST(EngineFiles, XdeltaMakeOfUnreadableFiles) {
  qx::test::TempDir dir;
  const std::wstring present = dir.WriteFile("present.bin", "data");
  pnxdiff::xDeltaWrapper engine("-B67108864", L"xdiff");
  // Either input may be the missing one; both cases give 100, and no diff file is left behind.
  EXPECT_EQ(engine.makeWithMethod(dir.Wide("none"), present, dir.Wide("patch")), 100);
  EXPECT_EQ(engine.makeWithMethod(present, dir.Wide("none"), dir.Wide("patch")), 100);
  EXPECT_FALSE(Exists(dir.Wide("patch.xdiff")));
}

// xdelta3 runs as a child process: what it writes is counted by its output file, and
// a run whose output grows beyond its limit is ended there, whether the limit is
// passed while it runs (a large output, looked at as it grows) or only by the time
// it ends (a small one).
TEST(EngineFiles, XdeltaRunsAreHeldToTheirOutputLimit) {
  Versions v(4096, 13, 0);
  // The new version becomes the old 4096 bytes repeated until it reaches 48 MiB, 12288 times in
  // all. Its diff stays tiny while decoding it writes a lot, which is what the limit has to catch.
  v.newBytes = v.oldBytes;
  while (v.newBytes.size() < (48u << 20)) v.newBytes += v.oldBytes;
  // The constructor has already written new.bin with other contents, so the file has to be
  // replaced to match newBytes.
  WriteAll(v.newPath, v.newBytes);
  ASSERT_EQ(pnxdiff::xDeltaWrapper("-B67108864", L"xdiff").makeWithMethod(v.oldPath, v.newPath, v.dir.Wide("patch")), 0);
  // The -d makes this a decode; the files it works on are passed separately in the call below.
  const std::vector<std::string> args = {"", "-q", "-W16777216", "-f", "-B67108864", "-d", "-s", "1", "1", "1"};
  const std::wstring out = v.dir.Wide("out.bin");
  struct Case {
    std::uint64_t limit;
    int result;
  };
  // Output exactly as long as the limit is allowed, and one byte more is not. The limit of 1 MiB
  // is passed early in an output of 48 MiB.
  const Case cases[] = {{v.newBytes.size(), 0}, {v.newBytes.size() - 1, pnxdiff::kXdeltaBeyondDeclared},
                        {1 << 20, pnxdiff::kXdeltaBeyondDeclared}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    int cancel = 0;
    std::int64_t counter = 0;
    const pnxdiff::OutputLimit limit{out, c.limit};
    EXPECT_EQ(pnxdiff::RunXdelta3(args, &cancel, &counter, v.oldPath, v.dir.Wide("patch.xdiff"), out, &limit),
              c.result);
    if (c.result == 0) {
      EXPECT_TRUE(ReadAll(out) == v.newBytes);
    }
  }
}

TEST(EngineFiles, NamesAndSizes) {
  struct Case {
    const wchar_t* path;
    const wchar_t* extension;
    const wchar_t* stem;
  };
  // Only the last dot counts, so client.exe.0a1b.bdiff loses just its final part. Without a dot
  // both functions return the whole name, so an extension equal to the name means there was none.
  const Case cases[] = {
      {L"a/b/client.exe.0a1b.bdiff", L"bdiff", L"a/b/client.exe.0a1b"},
      {L"nodot", L"nodot", L"nodot"},
      {L"trailing.", L"", L"trailing"},
      {L".hidden", L"hidden", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pnxdiff::GetExtension(c.path), c.extension);
    EXPECT_EQ(pnxdiff::RemoveExtension(c.path), c.stem);
  }
  qx::test::TempDir dir;
  EXPECT_EQ(pnxdiff::GetFileSize(dir.WriteFile("five", "12345")), 5);
  // A missing file has size 0, so the size alone does not tell it from an empty one.
  EXPECT_EQ(pnxdiff::GetFileSize(dir.Wide("missing")), 0);
  // Sizes past 2 GiB stay whole (a sparse file takes no room).
  std::filesystem::resize_file(dir.Path() / "five", (3LL << 30) + 1);
  // 3221225473 bytes do not fit a signed 32-bit integer, so a size narrowed on its way would come
  // out wrong.
  EXPECT_EQ(pnxdiff::GetFileSize(dir.Wide("five")), (3LL << 30) + 1);
}

TEST(DeltaMaxCallbacks, ProgressLinesAtMultiplesOf20) {
  pnxdiff::DeltaMaxWrapper engine(EngineFolder(), true);
  struct Case {
    double percent;
    int stored;
    const char* line;
  };
  // The stored progress is the percentage with its fraction cut off, and that whole number decides
  // whether a line is printed. So 20.5 is stored as 20 and does print, showing the uncut 20.5,
  // while 79.9 is stored as 79 and prints nothing.
  const Case cases[] = {
      {0, 0, "Progress: 0 %\n"},    {20, 20, "Progress: 20 %\n"},  {33.7, 33, ""},
      {40, 40, "Progress: 40 %\n"}, {60, 60, "Progress: 60 %\n"},  {79.9, 79, ""},
      {80, 80, "Progress: 80 %\n"}, {100, 100, "Progress: 100 %\n"}, {20.5, 20, "Progress: 20.5 %\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    ::testing::internal::CaptureStdout();
    // The callback is static and finds its engine through the pointer passed with the percentage,
    // which is where the progress is stored.
    EXPECT_TRUE(pnxdiff::DeltaMaxWrapper::ProgressCallback(c.percent, &engine));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(engine.getProgress(), c.stored);
  }
  // Once cancelled, the callback tells the module to stop.
  engine.cancel();
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(pnxdiff::DeltaMaxWrapper::ProgressCallback(50, &engine));
  ::testing::internal::GetCapturedStdout();
}

TEST(DeltaMaxCallbacks, MessageTexts) {
  struct Case {
    int code;
    const char* line;
  };
  // Codes 14 and 24 share the same text. A code without a text, such as 25 or -1, still prints the
  // prefix with nothing after it.
  const Case cases[] = {
      {0, "--Message: DELTAMAX_MSG_ENCODE_ALL_START\n"},
      {13, "--Message: DELTAMAX_MSG_ENCODE_PASS_DONE\n"},
      {14, "--Message: Done.\n"},
      {15, "--Message: Preparing to decode.\n"},
      {21, "--Message: Decoding.\n"},
      {24, "--Message: Done.\n"},
      {25, "--Message: \n"},
      {-1, "--Message: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ::testing::internal::CaptureStdout();
    // The result is true for unknown codes too, so a message never stops the module. No engine is
    // needed to print it, hence the null pointer.
    EXPECT_TRUE(pnxdiff::DeltaMaxWrapper::MessageCallback(c.code, nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
  }
}

TEST(DeltaMaxCallbacks, ModuleLackingAnEntryIsNotLoaded) {
  ::testing::internal::CaptureStdout();
  // The line is printed by the constructor, so the capture has to begin before the engine is made.
  pnxdiff::DeltaMaxWrapper engine(IncompleteEngineFolder(), true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "DeltaMax is not loaded\n");
  // One missing entry is enough for the whole module to count as not loaded.
  EXPECT_FALSE(engine.isLoaded());
  EXPECT_EQ(engine.getLoadError(), 510);
}

}  // namespace
