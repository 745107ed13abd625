// The launcher program itself on the virtual display: it shows its page, and a
// click on the page's close button ends it as closed by the user, with that
// exit-code word on its last line and an ordinary exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using namespace std::chrono_literals;
using qx::test::ChildProcess;

constexpr auto kProgramWait = 120s;  // a deadline for a broken run, not a speed check: WebKit starts slowly on a loaded machine

// Runs xdotool with the arguments; its output, or nothing when it failed.
std::optional<std::string> XDoTool(const std::vector<std::string>& arguments) {
  ChildProcess tool("/usr/bin/xdotool", arguments);
  std::string output = tool.ReadAll(10s);
  const std::optional<int> status = tool.Wait(10s);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return output;
}

TEST(LauncherProgramTest, TheCloseButtonEndsTheProgramAsClosedByTheUser) {
  // A scratch copy of the program's folder: the launcher keeps its files beside itself.
  qx::test::TempDir home;
  const std::filesystem::path game = home.Path() / "game";
  std::filesystem::create_directories(game);
  std::filesystem::copy_file(QX_LAUNCHER_PATH, game / "altv_launcher");
  std::filesystem::create_directories(home.Path() / "config");
  // The update it starts finds the game up to date and its client in place, so no
  // message box covers the page.
  qx::test::TempDir serviceRoot;
  serviceRoot.WriteFile("query",
                        "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>content</target><parts>"
                        "<part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"1\"/>"
                        "<part name=\"content\" latest=\"1\"/></parts></patch>");
  qx::test::UpdateServiceProcess service(serviceRoot.Path());
  std::ofstream(game / "altv_launcher.cfg", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info version=\"3.1\">\r\n\t<patch_info_urls>\r\n\t\t<item>"
      << service.Url("/query") << "</item>\r\n\t</patch_info_urls>\r\n</info>\r\n";
  std::ofstream(game / "altivane", std::ios::binary) << "client";
  ChildProcess launcher((game / "altv_launcher").string(), {},
                        {{"XDG_RUNTIME_DIR", home.Path().string()}, {"XDG_CONFIG_HOME", (home.Path() / "config").string()}});

  // The window, once it carries the page's title.
  std::string window;
  const auto deadline = std::chrono::steady_clock::now() + kProgramWait;
  while (window.empty() && std::chrono::steady_clock::now() < deadline) {
    if (auto found = XDoTool({"search", "--name", "^Altivane"})) window = found->substr(0, found->find('\n'));
    if (window.empty()) std::this_thread::sleep_for(200ms);
  }
  ASSERT_FALSE(window.empty()) << "the launcher's window never showed its page";

  // The close button sits in the page's top right corner (the page is 800 pixels wide).
  std::optional<int> status;
  while (!status && std::chrono::steady_clock::now() < deadline) {
    XDoTool({"mousemove", "--window", window, "774", "26", "click", "1"});
    status = launcher.Wait(1s);
  }
  ASSERT_TRUE(status) << "the launcher did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  std::string last;
  while (const auto next = launcher.ReadLine(2s)) last = *next;
  EXPECT_EQ(last, "exit_code=0x01000003");
  // Nothing is left in its runtime folder for another launcher to knock on.
  EXPECT_FALSE(std::filesystem::exists(home.Path() / "altv-launcher" /
                                       ("window-" + std::to_string(launcher.Pid()) + ".sock")));
}

}  // namespace
