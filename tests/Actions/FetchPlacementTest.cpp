// Verifying a fetched file and moving it into place: which verdict each download
// gets, what is left on disk, and which hooks are called in which order.
#include "Actions/Fetch/FetchPlacement.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/TempDir.h"

namespace {

// Runs VerifyAndPlace on real files in a temporary folder and checks three things together: the
// result, the hooks called and what remains on disk. A request carries the download's path, the
// target, the expected Adler-32 sum and, where a test sets them, a size and a function that can
// stop the read. Each test, and each row of the table, has its own folder, so no file carries over
// between them.
std::uint32_t Adler(const std::string& bytes) {
  // With Z_NULL, zlib returns the sum's initial value, 1. Starting from 0 instead would give a
  // different sum for the same bytes.
  const uLong start = adler32(0L, Z_NULL, 0);
  return static_cast<std::uint32_t>(
      adler32(start, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(FetchPlacementTest, OnlyARightDownloadIsMovedAndAWrongOneIsRemoved) {
  const std::string content = "the listed content of a file";
  struct Case {
    const char* name;
    const char* onDisk;  // nullptr: no download
    bool checkSize;
    bool toTarget;
    PlaceResult result;
    std::vector<std::string> hooks;
    bool downloadLeft;
    bool targetThere;
  };
  // Size is checked before content, and a mismatch there ends the check: "the listed" has 10 bytes
  // against 28, so it reports size alone, and reports checksum once the size goes unchecked.
  // "fiLe" keeps the length, so the sum has to catch it. A missing download counts as a wrong
  // size.
  const Case cases[] = {
      {"right, moved", "the listed content of a file", true, true, PlaceResult::Placed, {"right"}, false, true},
      {"right, stays", "the listed content of a file", false, false, PlaceResult::Placed, {"right"}, true, false},
      {"wrong content", "the listed content of a fiLe", true, true, PlaceResult::Rejected, {"checksum"}, false, false},
      {"short", "the listed", true, true, PlaceResult::Rejected, {"size"}, false, false},
      {"short, size unchecked", "the listed", false, true, PlaceResult::Rejected, {"checksum"}, false, false},
      {"missing", nullptr, true, true, PlaceResult::Rejected, {"size"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qx::test::TempDir dir;
    if (c.onDisk != nullptr) dir.WriteFile("f.download", c.onDisk);
    // An empty target asks for the check alone: the right hook still runs and the download stays
    // where it is.
    PlaceRequest request(dir.Wide("f.download"), c.toTarget ? dir.Wide("f") : std::wstring(), Adler(content));
    if (c.checkSize) request.size = content.size();
    std::vector<std::string> called;
    PlaceHooks hooks;
    hooks.wrongSize = [&](std::uint64_t) { called.push_back("size"); };
    hooks.wrongChecksum = [&](std::uint32_t) { called.push_back("checksum"); };
    hooks.right = [&] { called.push_back("right"); };
    // No row expects this entry, so a move that fails unexpectedly shows up in the list of calls.
    hooks.failed = [&](const qx::Exception&) { called.push_back("failed"); };
    EXPECT_EQ(VerifyAndPlace(request, hooks), c.result);
    EXPECT_EQ(called, c.hooks);
    EXPECT_EQ(std::filesystem::exists(dir.Path() / "f.download"), c.downloadLeft);
    EXPECT_EQ(std::filesystem::exists(dir.Path() / "f"), c.targetThere);
    if (c.targetThere) {
      EXPECT_EQ(dir.ReadFile("f"), content);
    }
  }
}

TEST(FetchPlacementTest, TheFoundValuesAreHandedToTheHooks) {
  const qx::test::TempDir dir;
  dir.WriteFile("f.download", "abc");
  // The expected sum of 1 does not match "abc", and no size is set, so the check gets as far as
  // the checksum hook.
  PlaceRequest request(dir.Wide("f.download"), dir.Wide("f"), 1);
  std::uint32_t foundSum = 0;
  PlaceHooks hooks;
  hooks.wrongChecksum = [&](std::uint32_t found) { foundSum = found; };
  EXPECT_EQ(VerifyAndPlace(request, hooks), PlaceResult::Rejected);
  EXPECT_EQ(foundSum, Adler("abc"));

  dir.WriteFile("g.download", "abcd");
  // The sum belongs to "abc" while the file holds "abcd", but the size of 3 against 4 is found
  // wrong first.
  PlaceRequest sized(dir.Wide("g.download"), dir.Wide("g"), Adler("abc"));
  sized.size = 3;
  std::uint64_t foundSize = 0;
  hooks.wrongSize = [&](std::uint64_t found) { foundSize = found; };
  EXPECT_EQ(VerifyAndPlace(sized, hooks), PlaceResult::Rejected);
  EXPECT_EQ(foundSize, 4u);
}

TEST(FetchPlacementTest, AStoppedReadLeavesTheDownloadAndAFailedMoveGoesToItsHookOrIsThrown) {
  const qx::test::TempDir dir;
  dir.WriteFile("f.download", "abc");
  PlaceRequest stopped(dir.Wide("f.download"), dir.Wide("f"), Adler("abc"));
  // The content matches its sum, so the refusal to go on is what keeps it from being placed. The
  // download has to survive this, because the next request uses the same file.
  stopped.goOn = [] { return false; };
  EXPECT_EQ(VerifyAndPlace(stopped), PlaceResult::Stopped);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "f.download"));

  // The download goes between its check and its move.
  const PlaceRequest vanishing(dir.Wide("f.download"), dir.Wide("f"), Adler("abc"));
  bool failed = false;
  PlaceHooks hooks;
  // The right hook runs after the check has passed and before the move, so removing the file here
  // leaves the move without a source.
  hooks.right = [&dir] { std::filesystem::remove(dir.Path() / "f.download"); };
  hooks.failed = [&](const qx::Exception&) { failed = true; };
  EXPECT_EQ(VerifyAndPlace(vanishing, hooks), PlaceResult::MoveFailed);
  EXPECT_TRUE(failed);
  // The hook removed the file in the previous call. Without a new one the check would fail before
  // reaching the move.
  dir.WriteFile("f.download", "abc");
  // With no hook to take it, the move's exception reaches the caller instead of becoming
  // MoveFailed.
  hooks.failed = nullptr;
  EXPECT_THROW(VerifyAndPlace(vanishing, hooks), qx::Exception);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "f"));
}

}  // namespace
