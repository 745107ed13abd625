// Removing at start-up the temporary copies that runs killed while saving left behind.
#include "Config/qxStaleTemporaries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <latch>
#include <thread>

#include "Config/qxInfoFileLock.h"
#include "PreferencesTestSupport.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::test::LogEntry;

class StaleTemporariesTest : public qx::test::PreferencesTest {
 protected:
  void Remove() {
    qx::utils::RemoveStaleTemporaries({InfoPath(), dir.Wide("app_type.xml")});
    qx::utils::RemoveStaleRegistryTemporary();
  }
  static LogEntry Removed(const fs::path& path) {
    return {0, L"Removed stale temporary file: '" + path.wstring() + L"'"};
  }
};

// A name has to match as a whole: the file's own name, eight hex digits in either case, then
// .temp; the registry copy has one fixed name. 0123abc is a digit short, and the g in 0123abcg is
// no hex digit. Links, folders and files in subfolders stay even when the name fits.
TEST_F(StaleTemporariesTest, OnlyPlainTemporariesOfTheLaunchersFilesGo) {
  enum Kind { kFileEntry, kLinkEntry, kFolderEntry };
  const struct {
    const char* name;
    Kind kind;
    bool removed;
  } cases[] = {
      {"altv_launcher.cfg.0123abcd.temp", kFileEntry, true},
      {"app_type.xml.DEADBEEF.temp", kFileEntry, true},
      {"registry.reg.tmp", kFileEntry, true},
      {"altv_launcher.cfg", kFileEntry, false},
      {"altv_launcher.cfg.bad", kFileEntry, false},
      {"altv_launcher.cfg.temp", kFileEntry, false},
      {"altv_launcher.cfg.0123abc.temp", kFileEntry, false},
      {"altv_launcher.cfg.0123abcg.temp", kFileEntry, false},
      {"altv_launcher.cfg.0123abcd.temp.x", kFileEntry, false},
      {"altv_launcher.cfg.0123abcd.tmp", kFileEntry, false},
      {"altv_launcher.log.0123abcd.temp", kFileEntry, false},
      {"registry.reg.0123abcd.tmp", kFileEntry, false},
      {"altv_launcher.cfg.11111111.temp", kLinkEntry, false},
      {"app_type.xml.22222222.temp", kFolderEntry, false},
      {"sub/altv_launcher.cfg.33333333.temp", kFileEntry, false},
  };
  fs::create_directories(dir.Path() / "sub");
  const std::wstring outside = dir.WriteFile("sub/outside", "kept");
  std::vector<LogEntry> expected;
  for (const auto& c : cases) {
    const fs::path path = dir.Path() / c.name;
    if (c.kind == kFileEntry) dir.WriteFile(c.name, "x");
    if (c.kind == kLinkEntry) fs::create_symlink(outside, path);
    if (c.kind == kFolderEntry) fs::create_directory(path);
    if (c.removed) expected.push_back(Removed(path));
  }
  Remove();
  for (const auto& c : cases) {
    // symlink_status looks at the link itself, where exists on the plain path would report on its
    // target.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir.Path() / c.name)), !c.removed) << c.name;
  }
  EXPECT_EQ(dir.ReadFile("sub/outside"), "kept");
  // Order counts here: the entries must come in table order, which is that of the paths given in
  // Remove, with the registry copy last.
  EXPECT_EQ(log.Entries(), expected);
}

TEST_F(StaleTemporariesTest, NothingGoesWhileAnotherHolderMaySaveNow) {
  dir.WriteFile("altv_launcher.cfg.0123abcd.temp", "being written");
  // The latch makes sure the lock is taken before Remove runs. Remove must not wait for it without
  // limit: the saver lets go only once done is set, and that happens after Remove returns, so the
  // test would hang.
  std::latch held(1);
  std::promise<void> done;
  std::thread saver([&] {
    const qx::utils::InfoFileLock lock;
    held.count_down();
    done.get_future().wait();
  });
  held.wait();
  Remove();
  done.set_value();
  saver.join();
  EXPECT_TRUE(fs::exists(dir.Path() / "altv_launcher.cfg.0123abcd.temp"));
  // With the lock free again the same file goes, so it was the lock that kept it before.
  Remove();
  EXPECT_FALSE(fs::exists(dir.Path() / "altv_launcher.cfg.0123abcd.temp"));
}

}  // namespace
