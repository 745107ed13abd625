// Difference files decoded ahead on several threads: whatever the number of decode
// threads, a package's install writes the same log lines in the same order, leaves
// the same game and patch folders, marks the same, fails the same and counts the same
// files in the statistics; a stop in the middle leaves the files not yet reached as
// they were, and comes back promptly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <regex>

#include "Base/qxLog.h"
#include "Base/qxUniqueNames.h"
#include "InstallTestSupport.h"
#include "Stats/StatisticsReport.h"
#include "Support/WaitFor.h"

namespace {

using qx::String;
using qx::test::Content;
using qx::test::InstallTest;
using qx::test::ReadBytes;
using qx::test::WriteBytes;
namespace fs = std::filesystem;

// One difference file of a package: what it rebuilds, how, and what becomes of it.
struct DiffFile {
  std::string relative;
  std::string method;
  std::size_t size;
  enum Kind { GOOD, BAD_CHECKSUM, CORRUPT, FULL_DISK } kind = GOOD;
};

// What an install left behind, with the names drawn for temporary and retired files
// taken out (the decodes ahead draw theirs in another order among the retired names).
struct DecodeResult {
  std::vector<std::wstring> lines;
  std::vector<String> critical;
  std::map<std::string, std::string> game;
  std::map<std::string, std::string> patch;
  std::vector<std::string> timedFiles;  // the statistics' files, in the order counted
  bool failed = false;
  bool marked = false;
  double progress = 0.0;
};

std::wstring WithoutDrawnNames(const std::wstring& text) {
  static const std::wregex drawn(L"\\.[0-9a-f]{8}\\.(temp|killme)");
  return std::regex_replace(text, drawn, L".<drawn>.$1");
}

class InstallDecodeAheadTest : public InstallTest {
 protected:
  fs::path Patch() const { return work / "client_1_2"; }

  // The package: the difference files, a plain file that replaces a difference file
  // of its own name, a difference file whose name is no such name, and plain files.
  void MakePackage(const std::vector<DiffFile>& files) {
    for (const DiffFile& f : files) {
      const std::string oldBytes = Content(f.relative, f.size, 1);
      WriteBytes(game / f.relative, oldBytes);
      const std::string checksum = f.kind == DiffFile::BAD_CHECKSUM ? "0badc0de" : "";
      const fs::path diff = MakeDiff(Patch(), f.relative, f.method, oldBytes, Content(f.relative, f.size, 2), checksum);
      if (f.kind == DiffFile::CORRUPT) WriteBytes(diff, "no stream of any engine");
      if (f.kind != DiffFile::FULL_DISK) continue;
      // Every name the file's temporary file may draw is a link to a full device.
      fs::create_directories(game / "UpdatesData/temp");
      const std::string name = fs::path(f.relative).filename().string();
      for (std::uint32_t n = 0; n < 256; ++n)
        fs::create_symlink("/dev/full", game / "UpdatesData/temp" / (name + "." + qx::test::Hex8(kFirstName + n) + ".temp"));
    }
    WriteBytes(game / "whole.dll", Content("whole", 5000, 1));
    MakeDiff(Patch(), "whole.dll", "bdiff", Content("whole", 5000, 1), Content("whole", 5000, 2));
    WriteBytes(Patch() / "whole.dll", "brought whole");
    WriteBytes(Patch() / "fmt/data.pak.12g4.bdiff", "not a name of a difference file");
    WriteBytes(Patch() / "addons/new.txt", "a new file");
    WriteBytes(Patch() / ".unpack", "");
  }

  DecodeResult Install(unsigned threads) {
    // The report of this install alone.
    presented.Collector().Records().ResetReport();
    std::uint32_t next = kFirstName;
    qx::utils::UniqueNames::Instance().SetSourceForTesting([&next] { return next++; });
    auto action = MakeAction(L"client");
    action->SetDecodeThreadsForTesting(threads);
    action->AddPatch(Patch().wstring());
    RunToEnd(*action);
    qx::utils::UniqueNames::Instance().SetSourceForTesting(nullptr);

    DecodeResult result;
    for (const std::wstring& text : log.Texts()) result.lines.push_back(WithoutDrawnNames(text));
    {
      std::lock_guard guard(posts.lock);
      for (const String& text : posts.critical) result.critical.push_back(String(WithoutDrawnNames(text)));
    }
    result.game = Tree(game);
    result.patch = Tree(work);
    for (const auto& file : presented.Collector().Records().LockReport()->bdiff_per_file_time) result.timedFiles.push_back(file.name);
    result.failed = action->IsFailed();
    result.marked = IntegrityRequested(L"client");
    result.progress = action->GetProgress();
    return result;
  }

  static constexpr std::uint32_t kFirstName = 0x00d00000u;
};

TEST_F(InstallDecodeAheadTest, ManyThreadsInstallAPackageAsOneDoes) {
  struct Case {
    const char* name;
    std::vector<DiffFile> files;
    bool failed;
    bool marked;
  };
  const std::vector<Case> cases = {
      {"every engine, several sizes, one checksum that differs",
       {{"bin/engine.dll", "bdiff", 3 << 20},
        {"bin/sum.dll", "bdiff", 70000, DiffFile::BAD_CHECKSUM},
        {"data/units.pak", "xdiff", 1 << 20},
        {"data/world.pak", "rdiff8192", 2 << 20},
        {"maps/Green Valley.map", "xdiff512", 300000},
        {"readme.txt", "pnxfc", 20000},
        {"sounds.pak", "rdiff", 64000},
        {"tiny.pak", "rdiff512", 900}},
       false,
       true},
      {"a file that cannot be rebuilt in the middle is skipped",
       {{"a.pak", "bdiff", 1 << 20}, {"m.pak", "rdiff", 200000, DiffFile::CORRUPT}, {"z.pak", "xdiff", 1 << 20}},
       false,
       true},
      {"a full disk in the middle ends the install",
       {{"a.pak", "bdiff", 1 << 20}, {"m.pak", "rdiff", 200000, DiffFile::FULL_DISK}, {"z.pak", "bdiff", 1 << 20}},
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWorld();
    MakePackage(c.files);
    const DecodeResult alone = Install(1);
    ResetWorld();
    MakePackage(c.files);
    const DecodeResult ahead = Install(4);

    EXPECT_EQ(alone.failed, c.failed);
    // A format error marks the part in every case.
    EXPECT_EQ(alone.marked, c.marked);
    EXPECT_EQ(ahead.lines, alone.lines);
    EXPECT_EQ(ahead.critical, alone.critical);
    EXPECT_TRUE(ahead.game == alone.game);
    EXPECT_TRUE(ahead.patch == alone.patch);
    EXPECT_EQ(ahead.timedFiles, alone.timedFiles);
    EXPECT_EQ(ahead.failed, alone.failed);
    EXPECT_EQ(ahead.marked, alone.marked);
    // A failed file's step keeps the decode's share that the last poll happened to see.
    if (!c.failed) {
      EXPECT_DOUBLE_EQ(ahead.progress, alone.progress);
    }
    for (const auto& [relative, bytes] : ahead.game) EXPECT_EQ(relative.find(".temp"), std::string::npos) << relative;
    for (const DiffFile& f : c.files) {
      const bool rebuilt = f.kind == DiffFile::GOOD && !c.failed;
      EXPECT_EQ(ahead.game.at(f.relative) == Content(f.relative, f.size, 2), rebuilt) << f.relative;
    }
  }
  // The checksum that differs is found and named once.
  ResetWorld();
  MakePackage(cases[0].files);
  const DecodeResult ahead = Install(4);
  std::size_t checksumErrors = 0;
  for (const std::wstring& line : ahead.lines) checksumErrors += line.find(L"UpdatesData/temp/sum.dll.<drawn>.temp") != std::wstring::npos;
  EXPECT_EQ(checksumErrors, 1u);
  EXPECT_EQ(ahead.game.at("bin/sum.dll"), Content("bin/sum.dll", 70000, 1));
  EXPECT_EQ(ahead.game.at("whole.dll"), "brought whole");
}

TEST_F(InstallDecodeAheadTest, AStopInTheMiddleLeavesTheFilesNotReachedAndEndsPromptly) {
  const std::vector<std::string> names = {"a.pak", "b.pak", "c.pak", "d.pak", "e.pak", "f.pak"};
  constexpr std::size_t kSize = 12 << 20;
  std::vector<fs::path> diffs;
  std::map<std::string, std::pair<std::string, std::string>> contents;  // name -> old, new
  for (const std::string& name : names) {
    contents[name] = {Content(name, kSize, 1), Content(name, kSize, 2)};
    WriteBytes(game / name, contents[name].first);
    // The second file's decode (xdelta3, a program that a cancel ends) can only write to
    // a pipe that nobody reads: it runs until the stop, which comes while the worker,
    // having taken the first file, waits for it.
    diffs.push_back(MakeDiff(Patch(), name, name == "b.pak" ? "xdiff" : "bdiff", contents[name].first,
                             contents[name].second));
  }
  const fs::path pipe = work / "nobody reads";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directories(game / "UpdatesData/temp");
  for (std::uint32_t n = 0; n < 256; ++n)
    fs::create_symlink(pipe, game / "UpdatesData/temp" / ("b.pak." + qx::test::Hex8(kFirstName + n) + ".temp"));
  struct DrawnNames {
    DrawnNames() {
      qx::utils::UniqueNames::Instance().SetSourceForTesting([this] { return next++; });
    }
    ~DrawnNames() { qx::utils::UniqueNames::Instance().SetSourceForTesting(nullptr); }
    std::uint32_t next = kFirstName;
  } drawn;
  WriteBytes(Patch() / ".unpack", "");

  auto action = MakeAction(L"client");
  action->SetDecodeThreadsForTesting(4);
  action->AddPatch(Patch().wstring());
  const auto firstTaken = [this] { return log.Count(LOG_INFO, L"apply bin-diffs. process file") > 0; };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!firstTaken() && !action->IsFinished()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no file was taken";
    action->Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a tick
  }
  // The owner deletes a running action to stop it; the deletion waits for the worker.
  std::packaged_task<void()> stop([&action] { action.reset(); });
  std::future<void> stopped = stop.get_future();
  std::thread stopper(std::move(stop));
  const bool prompt = stopped.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(prompt) << "the stop did not end the install";
  if (!prompt) {
    stopper.detach();
    return;
  }
  stopper.join();
  fs::remove(pipe);

  // The files taken are a first part of them in their order; the rest are as they were.
  bool reached = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool rebuilt = !fs::exists(diffs[i]);
    if (rebuilt) {
      EXPECT_TRUE(reached) << names[i] << " was rebuilt after a file that was not";
      EXPECT_TRUE(ReadBytes(Patch() / names[i]) == contents[names[i]].second) << names[i];
    } else {
      EXPECT_FALSE(fs::exists(Patch() / names[i])) << names[i];
    }
    reached = reached && rebuilt;
    EXPECT_TRUE(ReadBytes(game / names[i]) == contents[names[i]].first) << names[i];
  }
  EXPECT_TRUE(!fs::exists(diffs[0]) && fs::exists(diffs[1])) << "the stop did not come in the middle";
  EXPECT_EQ(log.Count(LOG_INFO, L"apply bin-diffs. aborted"), 1u);
  for (const auto& [relative, bytes] : Tree(game)) EXPECT_EQ(relative.find(".temp"), std::string::npos) << relative;
}

}  // namespace
