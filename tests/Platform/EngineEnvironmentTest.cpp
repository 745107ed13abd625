/*
 * Checks how the settings for the page's engine are chosen, applied and kept away from child
 * processes. The helpers are tested first on plain data: picking a render node in a folder,
 * leaving out settings the player already has, and filtering an environment array. The last test
 * joins them on the real process environment and reads back what a started shell sees.
 * ScopedVariable guards the variables it changes, since the environment is shared by the whole
 * test process.
 */
#include "Platform/EngineEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "Platform/ChildProcess.h"
#include "Support/ScopedVariable.h"
#include "Support/TempDir.h"

namespace {

using namespace qx::platform;
using qx::test::TempDir;

TEST(EngineEnvironment, TheFirstRenderNodeOrNoDevice) {
  struct Case {
    std::vector<std::string> entries;  // files made in the folder
    std::string expected;              // relative to the folder; "/dev/null" as it is
  };
  // The lowest number wins, not the first name in text order: renderD1000 sorts before renderD999
  // as text, yet renderD999 is expected. Names beginning with card do not count.
  const Case cases[] = {
      {{"card0", "renderD128"}, "renderD128"},
      {{"renderD129", "renderD128", "card1"}, "renderD128"},
      {{"renderD1000", "renderD999"}, "renderD999"},
      {{"card0"}, "/dev/null"},
      {{}, "/dev/null"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // One byte is written to make an ordinary file, so the choice here rests on the name and not
    // on the entry being a device.
    for (const std::string& name : c.entries) std::ofstream(dir.Path() / name).put('x');
    const std::string expected = c.expected == "/dev/null" ? c.expected : (dir.Path() / c.expected).string();
    EXPECT_EQ(RenderNodeIn(dir.Path().string()), expected) << c.entries.size() << " entries";
  }
  EXPECT_EQ(RenderNodeIn("/nonexistent/dri"), "/dev/null");
}

TEST(EngineEnvironment, OnlyThePlayersUnsetVariablesAreSet) {
  const std::vector<EnvironmentSetting> settings = {{"A", "1"}, {"B", "disable"}, {"C", "/dev/null"}};
  struct Case {
    std::map<std::string, std::string> player;
    std::vector<EnvironmentSetting> expected;
  };
  const Case cases[] = {
      {{}, settings},
      {{{"B", "always"}}, {{"A", "1"}, {"C", "/dev/null"}}},
      {{{"A", ""}}, {{"B", "disable"}, {"C", "/dev/null"}}},  // set to nothing is still the player's choice
      {{{"A", "0"}, {"B", "x"}, {"C", "/dev/dri/renderD129"}}, {}},
      {{{"OTHER", "1"}}, settings},
  };
  for (const Case& c : cases) {
    // Asks only whether the name is present, not what it holds, which is why an empty value for A
    // still drops A from the result.
    const auto isSet = [&](std::string_view name) { return c.player.count(std::string(name)) != 0; };
    EXPECT_EQ(MissingSettings(settings, isSet), c.expected) << c.player.size() << " set by the player";
  }
}

TEST(EngineEnvironment, TheListedVariablesLeaveTheEnvironment) {
  // GDK_GL_X guards against matching by prefix, since only the whole name before the equals sign
  // may match GDK_GL. ODD has no equals sign and must pass through, and the null pointer ends the
  // array.
  const char* environment[] = {"PATH=/usr/bin", "GDK_GL=disable", "GDK_GL_X=1", "ODD", "WEBKIT_X=a=b", nullptr};
  const std::vector<std::string> names = {"GDK_GL", "WEBKIT_X"};
  EXPECT_EQ(WithoutVariables(environment, names), (std::vector<std::string>{"PATH=/usr/bin", "GDK_GL_X=1", "ODD"}));
  EXPECT_EQ(WithoutVariables(environment, {}).size(), 5u);
  EXPECT_TRUE(WithoutVariables(nullptr, names).empty());
}

// The page's engine gets its settings; the player's own value stays; a program
// the launcher starts sees the player's environment.
TEST(EngineEnvironment, ThePageGetsItsSettingsAndChildrenThePlayersEnvironment) {
  // The variables come back as they were when the test ends, those the page's settings set too.
  const qx::test::ScopedVariable gl("GDK_GL", nullptr);
  const qx::test::ScopedVariable dmabuf("WEBKIT_DISABLE_DMABUF_RENDERER", "0");
  const qx::test::ScopedVariable device("WEBKIT_WEB_RENDER_DEVICE_FILE", nullptr);
  const qx::test::ScopedVariable jit("JSC_useJIT", "1");
  ApplyPageEngineEnvironment();

  ASSERT_NE(std::getenv("GDK_GL"), nullptr);
  EXPECT_STREQ(std::getenv("GDK_GL"), "disable");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  ASSERT_NE(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"), nullptr);
  EXPECT_EQ(std::string(std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE")), RenderNodeIn("/dev/dri"));
  EXPECT_STREQ(std::getenv("JSC_useJIT"), "1");
  // Lists just the two variables that were unset before the call. The other two had the player's
  // values, so they are not the launcher's to remove from a child's environment.
  EXPECT_EQ(EngineVariablesSet(), (std::vector<std::string>{"GDK_GL", "WEBKIT_WEB_RENDER_DEVICE_FILE"}));

  // The form ${NAME-unset} prints the word only if the variable is absent, so an empty value would
  // show up as different. The output goes to stderr because that is the stream read below.
  ChildProcess child = ChildProcess::Start(
      L"sh",
      {L"sh", L"-c",
       L"printf '%s|%s|%s|%s' \"${GDK_GL-unset}\" \"${WEBKIT_DISABLE_DMABUF_RENDERER-unset}\" "
       L"\"${WEBKIT_WEB_RENDER_DEVICE_FILE-unset}\" \"${JSC_useJIT-unset}\" >&2"},
      true);
  ASSERT_TRUE(child.IsStarted());
  std::string text;
  // Reads until the call returns false, so that the whole text is there before it is compared.
  while (child.ReadErrorOutput(text, 10000)) {
  }
  EXPECT_EQ(text, "unset|0|unset|1");
  EXPECT_TRUE(child.Wait(30000));
}

}  // namespace
