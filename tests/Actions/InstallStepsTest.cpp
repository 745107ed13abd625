// The install's steps alone, against a recording set of services instead of the
// install action: what each step reports (progress, the run's events, alerts,
// pauses) and what it leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "Actions/Install/BinDiffRebuilder.h"
#include "Actions/Install/InstallServices.h"
#include "Actions/Install/PatchBringIn.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/UpdateEvents.h"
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
  if (const auto* full = dynamic_cast<const qx::install_patch_bindiff_not_enough_space_error*>(&alert))
    return "not enough space, " + std::to_string(full->GetNeeded()) + " needed";
  return Narrow(alert.GetName());
}

// Every call of a service, and every event of the difference files, as one line, in order.
class RecordingServices final : public UpdateEvents,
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
    if (std::holds_alternative<event::DiffsStarted>(event)) Add("diffs started");
    if (std::holds_alternative<event::InstallInterrupted>(event)) Add("interrupted");
    if (std::holds_alternative<event::DiffsFinished>(event)) Add("diffs finished");
    if (std::holds_alternative<event::DiffsFinishedAhead>(event)) Add("diffs finished ahead");
    if (std::holds_alternative<event::DiffDecodeStarted>(event)) Add("diff decode started");
    if (const auto* finished = std::get_if<event::DiffDecodeFinished>(&event)) {
      Add("diff decode finished " + std::to_string(finished->code));
    }
    if (std::holds_alternative<event::DiffDecodeTakenAhead>(event)) Add("diff decode taken ahead");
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

  std::int32_t Decode(const String& source, const String& target, const String& diff,
                      std::optional<std::uint32_t>& sum) override {
    ++decodes;
    const std::int32_t code = decode(source, target, diff);
    sum = code == 0 ? summed : std::nullopt;
    return code;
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
  // The sum the engine gives of what it wrote; none: the file is read.
  std::optional<std::uint32_t> summed;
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

// Where the engine summed what it wrote, its sum is the one checked: the file is not
// read again, so a sum that differs from the name's fails the check even though the
// bytes on disk are right.
TEST_F(InstallStepsTest, TheSumTheEngineGaveIsTheOneChecked) {
  const std::string bytes = "the new bytes of the file";
  const std::string name = "data/file.bin." + Adler32Hex(bytes) + ".pnxfc";
  struct Case {
    const char* name;
    std::optional<std::uint32_t> summed;
    bool keptInPatch;
  };
  const std::uint32_t right = static_cast<std::uint32_t>(std::stoul(Adler32Hex(bytes), nullptr, 16));
  const std::vector<Case> cases = {
      {"the engine's sum matches the name's", right, true},
      {"the engine's sum differs from the name's", right ^ 1u, false},
      {"no sum from the engine: the file is read", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(patch);
    entry.files.clear();
    services.calls.clear();
    services.summed = c.summed;
    AddFile(name, "copy", true);
    services.decode = [&bytes](const String&, const String& target, const String&) {
      Write(fs::path(std::wstring(target)), bytes);
      return 0;
    };

    EXPECT_TRUE(BinDiffRebuilder(services.Make(game, context), entry).RebuildAll());

    EXPECT_EQ(fs::exists(patch / "data/file.bin"), c.keptInPatch);
    const bool checksumError =
        std::find(services.calls.begin(), services.calls.end(), "mark checksum error") != services.calls.end();
    EXPECT_EQ(checksumError, !c.keptInPatch);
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

// A library that cannot tell what a rebuilt file takes leaves an estimate (the larger
// of the installed and the difference file). A decode that had written more than that
// when the disk filled has shown the estimate too small: the amount asked for is
// judged again, with what it wrote.
TEST_F(InstallStepsTest, ADecodeThatWritesPastItsRoomBeforeTheDiskFillsAsksForWhatItWrote) {
  Write(game / "a.bin", std::string(1000, 'a'));
  Write(game / "b.bin", std::string(3000, 'b'));
  AddFile("a.bin.0000abcd.bdiff", std::string(500, 'd'), true);
  AddFile("b.bin.0000abcd.bdiff", std::string(200, 'd'), true);
  struct Case {
    std::size_t written;  // by the first decode, before the disk is full
    std::uint64_t needed;
  };
  // The second file's estimate is 3000 bytes; the first's 1000.
  const Case cases[] = {{0, 1000 + 3000}, {800, 1000 + 3000}, {5000, 5000 + 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    services.calls.clear();
    services.decode = [&c](const String&, const String& target, const String&) {
      Write(fs::path(std::wstring(target)), std::string(c.written, 'x'));
      return static_cast<std::int32_t>(pnxdiff::RESULT_DISK_FULL);
    };
    install::PatchEntry attempt = entry;

    EXPECT_FALSE(BinDiffRebuilder(services.Make(game, context), attempt).RebuildAll());

    EXPECT_NE(std::find(services.calls.begin(), services.calls.end(),
                        "alert not enough space, " + std::to_string(c.needed) + " needed"),
              services.calls.end())
        << ::testing::PrintToString(services.calls);
  }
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
