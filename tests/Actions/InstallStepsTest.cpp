// The install's steps alone, against a recording set of services instead of the
// install action: what each step reports (progress, the run's events, alerts,
// pauses) and what it leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "Actions/Install/BinDiffRebuilder.h"
#include "Actions/Install/InstallServices.h"
#include "Actions/Install/PatchBringIn.h"
#include "Actions/Run/SilentUpdateEvents.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Support/FakeSleep.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using qx::String;

std::string Narrow(const String& text) {
  std::string out;
  for (const wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

// The alerts the tests look for by kind; any other by its name.
std::string AlertKind(const qx::Alert& alert) {
  if (dynamic_cast<const qx::install_patch_bindiff_checksum_error*>(&alert) != nullptr) return "checksum error";
  if (dynamic_cast<const qx::install_patch_bindiff_apply_error*>(&alert) != nullptr) return "apply error";
  return Narrow(alert.GetName());
}

// Every call of a service, and every event of the difference files, as one line, in order.
class RecordingServices final : public SilentUpdateEvents,
                                public install::Progress,
                                public install::Alerts,
                                public install::Stop,
                                public install::Decoder {
 public:
  void SetSource(install::PROGRESS_SOURCE source) override { Add("source " + std::to_string(source)); }
  void SetStep(const install::StepProgress& step) override {
    Add("step " + std::to_string(step.stepWeight) + " of " + std::to_string(step.items.size()));
  }
  void SetItem(unsigned index, float fraction) override {
    // The checksum's fractions come as the file is read: only the decode's are kept.
    if (index == 0) Add("item 0 " + std::to_string(static_cast<int>(fraction * 100.0f)));
  }
  void AddDoneUnits(std::int32_t units) override { Add("done " + std::to_string(units)); }
  void FinishStep() override { Add("finish step"); }

  // Each event of the difference files by its kind, with the decode's code where one comes.
  void OnEvent(const UpdateEvent& event) override {
    using K = UpdateEventKind;
    switch (event.kind) {
      case K::DiffsStarted: Add("diffs started"); break;
      case K::InstallInterrupted: Add("interrupted"); break;
      case K::DiffsFinished: Add("diffs finished"); break;
      case K::DiffsFinishedAhead: Add("diffs finished ahead"); break;
      case K::DiffDecodeStarted: Add("diff decode started"); break;
      case K::DiffDecodeFinished: Add("diff decode finished " + std::to_string(event.code)); break;
      case K::DiffDecodeTakenAhead: Add("diff decode taken ahead"); break;
      default: break;
    }
  }

  void Post(const qx::Alert& alert) override { Add("post " + Narrow(alert.GetName())); }
  void LogAndPost(const qx::Alert& alert) override { Add("alert " + AlertKind(alert)); }
  void Forward(const qx::Alert& alert) override { Add("forward " + Narrow(alert.GetName())); }
  void ReportFailure(const qx::Exception& error, const String& path, std::uint64_t) override {
    Add("failure " + Narrow(error.GetName()) + " " + fs::path(std::wstring(path)).filename().string());
  }
  bool MarkForIntegrity(const qx::Alert& alert) override {
    Add("mark " + AlertKind(alert));
    return markSucceeds;
  }
  void UpdatersRan() override { Add("updaters ran"); }

  bool Requested() const override { return stopAfter == 0; }
  bool Pause(std::uint32_t milliseconds) const override {
    pauses.push_back(milliseconds);
    return Requested();
  }

  std::int32_t Decode(const String& source, const String& target, const String& diff) override {
    ++decodes;
    return decode(source, target, diff);
  }
  String ErrorText(const String&, std::int32_t code) override { return String::Format(L"error %d", code); }
  const pnxdiff::PnxdiffModule& Module() const override { return module; }
  unsigned Threads() const override { return 1; }

  install::Services Make(const fs::path& game, const UpdateContext& context) {
    return install::Services{String(game.wstring()), L"content", context, *this, *this, *this, *this, *this};
  }

  std::vector<std::string> calls;
  mutable std::vector<std::uint32_t> pauses;
  int decodes = 0;
  bool markSucceeds = true;
  int stopAfter = -1;  // the number of recorded calls after which a stop is asked for; -1: never
  std::function<std::int32_t(const String&, const String&, const String&)> decode;
  pnxdiff::PnxdiffModule module;

 private:
  void Add(std::string call) {
    calls.push_back(std::move(call));
    if (stopAfter > 0) --stopAfter;
  }
};

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Adler32Hex(const std::string& bytes) {
  const uLong sum =
      adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  char text[9];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(sum));
  return text;
}

class InstallStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = dir.Path() / "game";
    patch = dir.Path() / "patch";
    fs::create_directories(game);
    fs::create_directories(patch);
    entry.folder = String(patch.wstring()) + L"/";
  }

  // Adds a file of the patch folder to the entry as the scan would.
  fs::path AddFile(const std::string& relative, const std::string& bytes, bool isDiff) {
    const fs::path path = patch / relative;
    Write(path, bytes);
    entry.files.emplace(String(path.wstring()),
                        install::FileRecord{entry.folder, isDiff, isDiff ? install::kDiffFileUnits : 1});
    return path;
  }

  qx::test::TempDir dir;
  fs::path game;
  fs::path patch;
  install::PatchEntry entry;
  UpdateContext context;
  RecordingServices services;
};

// A full copy is decoded straight to its plain name in the patch folder; the fake
// decoder writes the given bytes there, or fails with the given code.
TEST_F(InstallStepsTest, AFullCopyIsCheckedAndKeptOrSkippedAsItsDecodeAndChecksumSay) {
  const std::string bytes = "the new bytes of the file";
  struct Case {
    const char* name;
    std::int32_t code;         // what every decode returns
    std::string written;       // what a decode that returns 0 writes
    bool markSucceeds;
    bool result;
    bool keptInPatch;          // the rebuilt file waits under its plain name
    bool diffKept;
    int decodes;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"a good copy", 0, bytes, true, true, true, false, 1,
       {"diffs started", "step 200 of 2", "diff decode started", "diff decode finished 0", "item 0 100",
        "diffs finished", "finish step"}},
      {"a wrong checksum", 0, "other bytes", true, true, false, false, 1,
       {"diffs started", "step 200 of 2", "diff decode started", "diff decode finished 0", "item 0 100",
        "interrupted", "mark checksum error", "diffs finished", "finish step"}},
      {"a wrong checksum whose mark fails", 0, "other bytes", false, false, false, true, 1,
       {"diffs started", "step 200 of 2", "diff decode started", "diff decode finished 0", "item 0 100",
        "interrupted", "mark checksum error"}},
      {"a copy that always fails", 105, "", true, true, false, false, 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(patch);
    entry.files.clear();
    services.calls.clear();
    services.pauses.clear();
    services.decodes = 0;
    services.markSucceeds = c.markSucceeds;
    const fs::path diff = AddFile("data/file.bin." + Adler32Hex(bytes) + ".pnxfc", "copy", true);
    services.decode = [&c](const String&, const String& target, const String&) {
      if (c.code == 0) Write(fs::path(std::wstring(target)), c.written);
      return c.code;
    };

    EXPECT_EQ(BinDiffRebuilder(services.Make(game, context), entry).RebuildAll(), c.result);

    EXPECT_EQ(services.decodes, c.decodes);
    if (!c.calls.empty()) {
      EXPECT_EQ(services.calls, c.calls);
    }
    EXPECT_EQ(fs::exists(patch / "data/file.bin"), c.keptInPatch);
    if (c.keptInPatch) {
      EXPECT_EQ(Read(patch / "data/file.bin"), bytes);
    }
    EXPECT_EQ(fs::exists(diff), c.diffKept);
    EXPECT_TRUE(fs::is_empty(game));
    if (c.code != 0) {
      // Five more tries, a second apart, each an interruption; then the file is skipped.
      EXPECT_EQ(services.pauses, std::vector<std::uint32_t>(5, 1000u));
      EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "interrupted"), 6);
      EXPECT_EQ(services.calls.back(), "finish step");
      EXPECT_NE(std::find(services.calls.begin(), services.calls.end(), "mark apply error"),
                services.calls.end());
    } else {
      EXPECT_TRUE(services.pauses.empty());
    }
  }
}

TEST_F(InstallStepsTest, AStopDuringADecodeLeavesTheDifferenceFileForTheNextRun) {
  const fs::path diff = AddFile("file.bin.0000abcd.pnxfc", "copy", true);
  AddFile("later.bin.0000abcd.pnxfc", "copy", true);
  services.decode = [this](const String&, const String&, const String&) {
    services.stopAfter = 0;
    return static_cast<std::int32_t>(pnxdiff::RESULT_CANCELLED);
  };

  EXPECT_TRUE(BinDiffRebuilder(services.Make(game, context), entry).RebuildAll());

  EXPECT_EQ(services.decodes, 1);
  EXPECT_TRUE(fs::exists(diff));
  EXPECT_TRUE(fs::exists(patch / "later.bin.0000abcd.pnxfc"));
  EXPECT_FALSE(fs::exists(patch / "file.bin"));
  const std::vector<std::string> expected = {"diffs started", "step 200 of 2", "diff decode started", "interrupted",
                                             "diffs finished", "finish step"};
  EXPECT_EQ(services.calls, expected);
}

TEST_F(InstallStepsTest, TheBringInMovesFilesAndFoldersAndCountsEach) {
  AddFile("a.txt", "a", false);
  AddFile("sub/b.txt", "b", false);
  entry.files.emplace(String((patch / "sub").wstring()), install::FileRecord{entry.folder, false, 1});
  AddFile("_service/service.xml", "<service/>", false);
  PatchBringIn bringIn(services.Make(game, context), entry);

  ASSERT_TRUE(bringIn.CheckSpace());
  ASSERT_TRUE(bringIn.MoveFiles());

  EXPECT_EQ(Read(game / "a.txt"), "a");
  EXPECT_EQ(Read(game / "sub/b.txt"), "b");
  EXPECT_FALSE(fs::exists(game / "_service/service.xml"));
  EXPECT_TRUE(entry.files.empty());
  // The service file is passed over without a count.
  EXPECT_EQ(services.calls, std::vector<std::string>(3, "done 1"));
}

TEST_F(InstallStepsTest, TheBringInStopsAtAFailedMoveOrAStop) {
  AddFile("a.txt", "a", false);
  AddFile("b.txt", "b", false);
  fs::create_directories(game / "b.txt" / "in the way");
  {
    qx::test::FakeSleep noWaits;  // the file operations' own retries
    PatchBringIn bringIn(services.Make(game, context), entry);
    EXPECT_FALSE(bringIn.MoveFiles());
  }
  EXPECT_EQ(services.calls.size(), 3u);
  EXPECT_EQ(services.calls[0], "done 1");
  EXPECT_EQ(services.calls[1].rfind("failure ", 0), 0u) << services.calls[1];
  EXPECT_NE(services.calls[1].find("b.txt"), std::string::npos) << services.calls[1];
  EXPECT_EQ(services.calls[2], "interrupted");

  fs::remove_all(game / "b.txt");
  entry.files.clear();
  services.calls.clear();
  AddFile("c.txt", "c", false);
  AddFile("d.txt", "d", false);
  services.stopAfter = 1;  // after the first file's count
  EXPECT_TRUE(PatchBringIn(services.Make(game, context), entry).MoveFiles());
  EXPECT_TRUE(fs::exists(game / "c.txt"));
  EXPECT_FALSE(fs::exists(game / "d.txt"));
  EXPECT_EQ(entry.files.size(), 1u);
}

}  // namespace
