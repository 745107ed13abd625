// What the play command reports: the launch types the player chose, as the
// statistics take them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Activities/CollectorStatistics.h"
#include "Platform/NamedEvent.h"
#include "Stats/CollectorTestFixture.h"
#include "Support/HeadlessWindows.h"
#include "Support/WaitFor.h"

namespace {

using qx::String;
namespace fs = std::filesystem;

// The ending irv_launcher: marks the request as a launcher command; without it no command would be
// parsed from the body.
constexpr const wchar_t* kStatisticsCommandUrl = L"res://altv_launcher/htm/altv/html/localized/en/irv_launcher:";

class PlayStatisticsTest : public qx::test::CollectorTest, protected qx::test::HeadlessWindowHarness {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    ::setenv("QX_SAMPLE_CLIENT_SECONDS", "600", 1);
    fs::copy_file(QX_SAMPLE_CLIENT_PATH, dir.Path() / "altivane");
    Prefs()->GetLaunchTypesConfig().SetSupportedTypes({L"safe", L"reset_graphics"});
    services->realPlay = true;
    services->statistics = &counted;
    ConnectBoth();
  }
  void TearDown() override {
    // The window goes first, because services->statistics points at counted, a member of this
    // fixture.
    window.reset();
    ::unsetenv("QX_SAMPLE_CLIENT_SECONDS");
    CollectorTest::TearDown();
  }

  CollectorStatistics counted{collector};

  // Plays with the options; the client is told to end once it has started.
  void Play(const std::string& options) {
    // Play runs several times in one test, and a file left by the previous client would end the
    // wait below at once.
    fs::remove(dir.Path() / "altivane.args");
    qx::platform::SharedEvent quit(L"altv_sample_client_quit");
    MakeWindow();
    View().SimulateRequest(kStatisticsCommandUrl, "POST", "cmd=PCMD_ON_PLAY" + options);
    Pump();
    // A failed ASSERT leaves only Play, so the loop in the test still goes on to its next case.
    ASSERT_FALSE(dir.WaitForFile("altivane.args", std::chrono::seconds(30)).empty());
    quit.Set();
    ASSERT_TRUE(qx::test::WaitFor(
        [] { return qx::ipc::NamedMutex(L"altv_client_mutex").Lock(0) == qx::S_OK; }, std::chrono::seconds(30)));
    window.reset();
  }
};

TEST_F(PlayStatisticsTest, TheChosenLaunchTypesAreReportedInOrderEachFollowedByASemicolon) {
  struct Case {
    const char* options;
    const char* reported;
  };
  // %3B is an encoded semicolon. Two chosen types come back in the opposite order, each followed
  // by %3b, while a single one stands bare and none at all gives "default".
  const Case cases[] = {
      {"", "default"},
      {"&launch_options=safe", "safe"},
      {"&launch_options=safe%3Breset_graphics", "reset_graphics%3bsafe%3b"},
  };
  for (const Case& c : cases) Play(c.options);
  const Sent sent = TakeSent();
  std::vector<std::string> reported;
  for (const std::string& message : sent.launcher) {
    if (message.rfind("game_launched&", 0) != 0) continue;
    const auto at = message.find("&parameter_name=");
    ASSERT_NE(at, std::string::npos) << message;
    // 16 is the length of "&parameter_name=". Without a following '&' the count becomes huge and
    // substr stops at the end of the message.
    reported.push_back(message.substr(at + 16, message.find('&', at + 16) - at - 16));
  }
  // Stops here on a wrong count, as the loop indexes cases by the position in reported.
  ASSERT_EQ(reported.size(), std::size(cases));
  for (std::size_t i = 0; i < reported.size(); ++i) EXPECT_EQ(reported[i], cases[i].reported) << cases[i].options;
}

}  // namespace
