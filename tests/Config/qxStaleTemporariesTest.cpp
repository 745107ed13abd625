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

TEST_F(StaleTemporariesTest, OnlyPlainTemporariesOfTheLaunchersFilesGo) {
  enum Kind { kFile, kLink, kFolder };
  const struct {
    const char* name;
    Kind kind;
    bool removed;
  } cases[] = {
      {"altv_launcher.cfg.0123abcd.temp", kFile, true},
      {"app_type.xml.DEADBEEF.temp", kFile, true},
      {"registry.reg.tmp", kFile, true},
      {"altv_launcher.cfg", kFile, false},
      {"altv_launcher.cfg.bad", kFile, false},
      {"altv_launcher.cfg.temp", kFile, false},
      {"altv_launcher.cfg.0123abc.temp", kFile, false},
      {"altv_launcher.cfg.0123abcg.temp", kFile, false},
      {"altv_launcher.cfg.0123abcd.temp.x", kFile, false},
      {"altv_launcher.cfg.0123abcd.tmp", kFile, false},
      {"altv_launcher.log.0123abcd.temp", kFile, false},
      {"registry.reg.0123abcd.tmp", kFile, false},
      {"altv_launcher.cfg.11111111.temp", kLink, false},
      {"app_type.xml.22222222.temp", kFolder, false},
      {"sub/altv_launcher.cfg.33333333.temp", kFile, false},
  };
  fs::create_directories(dir.Path() / "sub");
  const std::wstring outside = dir.WriteFile("sub/outside", "kept");
  std::vector<LogEntry> expected;
  for (const auto& c : cases) {
    const fs::path path = dir.Path() / c.name;
    if (c.kind == kFile) dir.WriteFile(c.name, "x");
    if (c.kind == kLink) fs::create_symlink(outside, path);
    if (c.kind == kFolder) fs::create_directory(path);
    if (c.removed) expected.push_back(Removed(path));
  }
  Remove();
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(dir.Path() / c.name)), !c.removed) << c.name;
  }
  EXPECT_EQ(dir.ReadFile("sub/outside"), "kept");
  EXPECT_EQ(log.Entries(), expected);
}

TEST_F(StaleTemporariesTest, NothingGoesWhileAnotherHolderMaySaveNow) {
  dir.WriteFile("altv_launcher.cfg.0123abcd.temp", "being written");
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
  Remove();
  EXPECT_FALSE(fs::exists(dir.Path() / "altv_launcher.cfg.0123abcd.temp"));
}

}  // namespace
