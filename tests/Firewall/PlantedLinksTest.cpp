// Links planted where the launcher keeps a lock or a temporary file: whoever may write
// the folder must not get the launcher to create, write, truncate or remove the file a
// link points at. Each case runs with the link's target missing and with it present.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "Base/qxAlert.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxUniqueNames.h"
#include "Firewall/FirewallStore.h"
#include "Platform/FileLock.h"
#include "Platform/NamedLock.h"
#include "Platform/RegistryStore.h"
#include "Support/ScopedVariable.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using qx::platform::RegistryStore;
using qx::platform::RegistryValue;
using qx::test::TempDir;

constexpr const wchar_t* kKey = L"HKEY_CURRENT_USER\\Software\\QuorvexNet\\altv\\Launcher";

bool Throws(const std::function<void()>& work) {
  try {
    work();
    return false;
  } catch (const qx::Exception&) {
    return true;
  }
}

// Draws 1, 2, 3, ... as the unique part of temporary names while it lives.
class CountingNames {
 public:
  CountingNames() {
    qx::utils::UniqueNames::Instance().SetSourceForTesting([this] { return ++pvt_last; });
  }
  ~CountingNames() { qx::utils::UniqueNames::Instance().SetSourceForTesting(nullptr); }
  CountingNames(const CountingNames&) = delete;
  CountingNames& operator=(const CountingNames&) = delete;

 private:
  std::uint32_t pvt_last = 0;
};

TEST(PlantedLinksTest, ALinkInPlaceOfALockOrTemporaryIsNeverFollowed) {
  const struct {
    const char* what;
    const char* plant;  // where the link goes
    std::function<bool(const TempDir&)> run;  // the operation; whether it succeeded
    bool succeeds;
  } cases[] = {
      // A lock that is a link is refused: the store cannot be used until it goes.
      {"registry lock", "cfg/registry.reg.lock",
       [](const TempDir& d) {
         return RegistryStore(d.Path() / "cfg/registry.reg").SetValue(kKey, L"launch_count", RegistryValue::FromDword(3));
       },
       false},
      {"registry lock, read", "cfg/registry.reg.lock",
       [](const TempDir& d) {
         RegistryValue value;
         return RegistryStore(d.Path() / "cfg/registry.reg").GetValue(kKey, L"launch_count", value);
       },
       false},
      // A temporary of a fixed name that is a link goes as the link; the write goes on.
      {"registry temporary", "cfg/registry.reg.tmp",
       [](const TempDir& d) {
         const RegistryStore store(d.Path() / "cfg/registry.reg");
         RegistryValue value;
         return store.SetValue(kKey, L"launch_count", RegistryValue::FromDword(3)) &&
                store.GetValue(kKey, L"launch_count", value) && value.data == RegistryValue::FromDword(3).data;
       },
       true},
      // The store itself is replaced, never written through.
      {"registry store", "cfg/registry.reg",
       [](const TempDir& d) {
         return RegistryStore(d.Path() / "cfg/registry.reg").SetValue(kKey, L"launch_count", RegistryValue::FromDword(3)) &&
                fs::is_regular_file(fs::symlink_status(d.Path() / "cfg/registry.reg"));
       },
       true},
      {"firewall temporary", "fw/firewall.rules.tmp",
       [](const TempDir& d) {
         qx::impl::FirewallStore store(d.Wide("fw/firewall.rules"));
         store.Applications().push_back({L"x", L"/x", true});
         return store.Save() == qx::S_OK && d.ReadFile("fw/firewall.rules") == "qx-firewall-rules 1\napp\tx\t/x\t1\n";
       },
       true},
      // A temporary of a drawn name that is taken, a link too, is drawn again.
      {"preferences temporary", "game/altv_launcher.cfg.00000001.temp",
       [](const TempDir& d) {
         const CountingNames names;
         return !Throws([&] { qx::utils::WriteFileSafe(d.Wide("game/altv_launcher.cfg").c_str(), "<info/>", 7); }) &&
                d.ReadFile("game/altv_launcher.cfg") == "<info/>";
       },
       true},
      {"folder test file", "game/.test_file.txt",
       [](const TempDir& d) {
         return !Throws([&] { qx::utils::SysTestFolder(d.Wide("game").c_str()); }) &&
                !fs::exists(fs::symlink_status(d.Path() / "game/.test_file.txt"));
       },
       true},
      {"game folder lock", "game/altv_launcher.lock",
       [](const TempDir& d) {
         qx::platform::FileLock lock;
         return lock.Lock(d.Wide("game/altv_launcher.lock"), 0) == qx::platform::FileLock::Result::Acquired;
       },
       false},
      {"named lock", "runtime/altv-launcher/planted_mutex.lock",
       [](const TempDir& d) {
         const qx::test::ScopedVariable runtime("XDG_RUNTIME_DIR", (d.Path() / "runtime").c_str());
         qx::platform::NamedLock lock(L"planted_mutex");
         return lock.IsValid();
       },
       false},
  };
  for (const auto& c : cases) {
    for (const bool targetExists : {false, true}) {
      const std::string what = std::string(c.what) + (targetExists ? ", target present" : ", target missing");
      TempDir dir;
      for (const char* folder : {"cfg", "fw", "game", "outside", "runtime/altv-launcher"}) {
        fs::create_directories(dir.Path() / folder);
      }
      fs::permissions(dir.Path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
      fs::permissions(dir.Path() / "runtime/altv-launcher", fs::perms::owner_all, fs::perm_options::replace);
      const fs::path target = dir.Path() / "outside/target";
      if (targetExists) {
        dir.WriteFile("outside/target", "precious");
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
      }
      fs::create_symlink(target, dir.Path() / c.plant);

      EXPECT_EQ(c.run(dir), c.succeeds) << what;
      if (targetExists) {
        EXPECT_EQ(dir.ReadFile("outside/target"), "precious") << what;
        EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write) << what;
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << what;
      }
    }
  }
}

}  // namespace
