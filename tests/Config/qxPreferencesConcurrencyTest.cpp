// The preferences between processes: whole files for every reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <pugixml.hpp>
#include <sstream>
#include <thread>

#include "Base/qxFileOps.h"
#include "PreferencesTestSupport.h"
#include "Support/ChildProcess.h"

namespace {

using qx::String;
using qx::utils::LauncherInfo;
using qx::utils::LauncherInfoSingle;

class PreferencesConcurrencyTest : public qx::test::PreferencesTest {
 protected:
  // A whole preferences document: it parses and its last element is there.
  static bool IsWhole(const std::string& bytes) {
    pugi::xml_document document;
    return document.load_buffer(bytes.data(), bytes.size()) &&
           document.select_node("/info/patch_info_urls") != nullptr;
  }
};

TEST_F(PreferencesConcurrencyTest, TwoProcessesSavingNeverLeaveABrokenFile) {
  constexpr int kSaves = 150;
  Prefs()->Save(InfoPath());
  qx::test::ChildProcess child =
      qx::test::ChildProcess::Helper({"save-preferences", dir.Path().string(), std::to_string(kSaves)});
  ASSERT_EQ(child.ReadLine(), std::optional<std::string>("ready"));

  int broken = 0;
  for (int i = 0; i < kSaves; ++i) {
    {
      auto prefs = Prefs();
      prefs->SetConnectionsLimit(2 + (i + 200) % 400);
      prefs->GetPatchInfoUrls() = {String::Format(L"http://parent/%d", i)};
      prefs->Save(InfoPath());
    }
    // A reader without the lock, and one with it.
    std::ifstream file(dir.Path() / "altv_launcher.cfg", std::ios::binary);
    std::stringstream unlocked;
    unlocked << file.rdbuf();
    if (!IsWhole(unlocked.str())) ++broken;
    String text;
    ASSERT_EQ(LauncherInfo::ReadFile(InfoPath(), text, nullptr, nullptr), 1);
    if (!IsWhole(text.ToUtf8())) ++broken;
  }
  EXPECT_EQ(child.ReadLine(std::chrono::seconds(60)), std::optional<std::string>("saved"));
  EXPECT_EQ(broken, 0);
  EXPECT_TRUE(IsWhole(dir.ReadFile("altv_launcher.cfg")));
  // Only the file and the registry store: no temporary sibling stays behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "altv_launcher.cfg" || name.rfind("registry.reg", 0) == 0) << name;
  }
}

}  // namespace
