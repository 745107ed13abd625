/*
 * Checks the open-ports operation against a rule store file in a temporary folder: the rules it
 * leaves, the progress lines it tells and the exit word it returns. A test fills the store where
 * it needs one, runs the operation through the fixture and reads the file back from disk. The word
 * holds its result in the twelve bits of mask 0x00FFF000, as a family in hundreds for the step
 * plus a class of error, so 403 is a failed removal of class 3. The last test checks that
 * numbering and its texts without a store.
 */
#include "Firewall/OpenPorts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Base/ExitCode.h"
#include "Base/qxPathVariables.h"
#include "Base/qxTextHelpers.h"
#include "FirewallTestSupport.h"
#include "Platform/FileSystem.h"
#include "Support/ScopedPathVariables.h"

namespace {

using qx::impl::AuthorizedApplication;
using qx::impl::FirewallStore;

std::wstring Ok(const wchar_t* prefix) { return qx::utils::FormatErrorText(prefix, 0); }

// The named paths of a launcher in /games/Altivane.
class OpenPortsTest : public ::testing::Test {
 public:
  // The fixture's members are public because the case lambdas of the failed-step test call Fill
  // through an OpenPortsTest&; protected access through the base type would not compile in the
  // derived test class.
  void SetUp() override {
    qx::utils::PathVariables::Instance().Init(L"/games/Altivane", L"altv_launcher");
    qx::utils::PathVariables::Instance().SetClientFilePath(L"\\\\?\\/games/Altivane/altivane");
  }

  // Both lists are appended to, so a test that runs the operation more than once has to clear the
  // list it checks between runs.
  std::uint32_t Run(FirewallKind kind) {
    return RunOpenPortsOperation([this](const qx::String& t) { errors.push_back(t); },
                                 [this](const qx::String& t) { progress.push_back(t); }, kind, file.path);
  }

  // Replaces both lists of the store, so the file holds just what is passed. ASSERT_EQ leaves only
  // this helper when the save fails: the calling test goes on.
  void Fill(const std::vector<FirewallRule>& rules, const std::vector<AuthorizedApplication>& applications = {}) {
    FirewallStore store(file.path);
    store.Rules().assign(rules.begin(), rules.end());
    store.Applications().assign(applications.begin(), applications.end());
    ASSERT_EQ(store.Save(), qx::S_OK);
  }

  static constexpr const wchar_t* kLauncher = L"/games/Altivane/altv_launcher";
  static constexpr const wchar_t* kClient = L"/games/Altivane/altivane";

  qx::test::StoreFile file;
  qx::test::ReportCapture restoresTheReporter;
  qx::test::ScopedPathVariables restoresThePaths;
  std::vector<std::wstring> errors;
  std::vector<std::wstring> progress;
};

// The grouping is the one the operation gives its own rules, so the result can be compared with
// the rules it adds. Fields not set here, such as the protocol, keep the defaults of FirewallRule.
FirewallRule PortRule(const wchar_t* name, const wchar_t* path, std::int32_t action, std::int32_t direction,
                  bool enabled = true) {
  FirewallRule rule;
  rule.name = name;
  rule.applicationName = path;
  rule.grouping = L"Altivane";
  rule.action = action;
  rule.direction = direction;
  rule.enabled = enabled;
  return rule;
}

TEST_F(OpenPortsTest, TheRulesCoverTheLauncherThenTheClient) {
  const std::vector<FirewallRule> newer = {
      PortRule(L"Altivane_Launcher in", kLauncher, NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_IN),
      PortRule(L"Altivane_Launcher out", kLauncher, NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_OUT),
      PortRule(L"Altivane in", kClient, NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_IN),
      PortRule(L"Altivane out", kClient, NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_OUT)};
  EXPECT_EQ(MakeAllowRules(FirewallKind::VistaOrLater), newer);
  // The older firewall gets one incoming rule per program, its name without the "in" or "out"
  // ending.
  const std::vector<FirewallRule> older = {
      PortRule(L"Altivane_Launcher", kLauncher, NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_IN),
      PortRule(L"Altivane", kClient, NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_IN)};
  EXPECT_EQ(MakeAllowRules(FirewallKind::XP), older);

  // A block rule differs from its allow rule in the action alone: names, paths, order and the
  // enabled flag stay the same.
  std::vector<FirewallRule> block = newer;
  for (FirewallRule& r : block) r.action = NET_FW_ACTION_BLOCK;
  EXPECT_EQ(MakeBlockRules(FirewallKind::VistaOrLater), block);
}

TEST_F(OpenPortsTest, WithoutRulesOfItsOwnItAddsThemAndTellsEachStep) {
  // No Fill came before, so the store file does not exist yet: the operation takes that as an
  // empty store. The result field of 0x01000111 is 0, which means success.
  EXPECT_EQ(Run(FirewallKind::VistaOrLater), 0x01000111u);

  std::vector<std::wstring> expected;
  const std::pair<const wchar_t*, const wchar_t*> programs[] = {
      {L"Altivane_Launcher in", kLauncher}, {L"Altivane_Launcher out", kLauncher},
      {L"Altivane in", kClient}, {L"Altivane out", kClient}};
  // A step goes through all four rules before the next step begins, and each rule gives two lines,
  // the action and its outcome: 3 * 4 * 2 = 24 lines in this order.
  for (const auto& [verb, format] : {std::pair{L"Disable block rules", L"Disable block rules: name=\"%s\"; path=\"%s\""},
                                     std::pair{L"Remove allow rules", L"Remove allow rules: name=\"%s\"; path=\"%s\""},
                                     std::pair{L"Add allow rule", L"Add allow rule: name=\"%s\"; path=\"%s\""}}) {
    for (const auto& [name, path] : programs) {
      expected.push_back(qx::String::Format(format, name, path));
      expected.push_back(Ok(verb));
    }
  }
  EXPECT_EQ(progress, expected);
  // Finding no rule to disable or remove is no error.
  EXPECT_TRUE(errors.empty());
  const std::vector<FirewallRule> added = MakeAllowRules(FirewallKind::VistaOrLater);
  EXPECT_EQ(file.Read().Rules(), std::list<FirewallRule>(added.begin(), added.end()));
}

TEST_F(OpenPortsTest, TheNewerFirewallDisablesBlockRulesAndReplacesAllowRules) {
  FirewallRule users = PortRule(L"made by the user", kClient, NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_IN);
  users.protocol = 6;
  users.grouping = L"mine";
  // The path decides the match, without regard to case; name, grouping and protocol do not. So the
  // user's own enabled allow rule for the client is removed, while the rule for /other stays as it
  // was.
  Fill({PortRule(L"block", L"/GAMES/altivane/ALTV_LAUNCHER", NET_FW_ACTION_BLOCK, NET_FW_RULE_DIR_IN),
        PortRule(L"allow off", kLauncher, NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_IN, false),
        PortRule(L"block off", kLauncher, NET_FW_ACTION_BLOCK, NET_FW_RULE_DIR_OUT, false), users,
        PortRule(L"elsewhere", L"/other", NET_FW_ACTION_BLOCK, NET_FW_RULE_DIR_IN)});
  EXPECT_EQ(Run(FirewallKind::VistaOrLater), 0x01000111u);

  // A block rule is switched off in place and keeps its spelling of the path. Rules already
  // disabled are left alone, the allow rule too. Of the five rules one goes and four are added at
  // the end, which makes eight.
  std::list<FirewallRule> expected = {
      PortRule(L"block", L"/GAMES/altivane/ALTV_LAUNCHER", NET_FW_ACTION_BLOCK, NET_FW_RULE_DIR_IN, false),
      PortRule(L"allow off", kLauncher, NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_IN, false),
      PortRule(L"block off", kLauncher, NET_FW_ACTION_BLOCK, NET_FW_RULE_DIR_OUT, false),
      PortRule(L"elsewhere", L"/other", NET_FW_ACTION_BLOCK, NET_FW_RULE_DIR_IN)};
  for (const FirewallRule& r : MakeAllowRules(FirewallKind::VistaOrLater)) expected.push_back(r);
  EXPECT_EQ(file.Read().Rules(), expected);
}

TEST_F(OpenPortsTest, TheOlderFirewallEndsWithOneEnabledEntryPerProgram) {
  // The launcher's entry is enabled and spelled in another case, the client's is disabled: both
  // must end enabled, under the operation's own names and paths, ahead of the unrelated entry.
  Fill({}, {{L"old", L"/Games/Altivane/altv_launcher", true}, {L"client off", kClient, false}, {L"x", L"/x", true}});
  EXPECT_EQ(Run(FirewallKind::XP), 0x01000111u);
  const std::list<AuthorizedApplication> expected = {
      {L"Altivane_Launcher", kLauncher, true}, {L"Altivane", kClient, true}, {L"x", L"/x", true}};
  EXPECT_EQ(file.Read().Applications(), expected);
  // Both entries were disabled in the first step, so the second finds nothing enabled:
  // no error either.
  EXPECT_TRUE(errors.empty());
}

// The steps run as disable, remove, add, with the families 200, 400 and 300. A read-only store
// fails only the step that has something to change: with an empty store the first two pass and the
// add fails, 300 plus class 1 for access denied, so 301.
TEST_F(OpenPortsTest, AFailedStepEndsTheRunWithItsFamilyAndErrorClass) {
  const std::wstring denied = qx::utils::FormatErrorText(L"", 0x80070005u);
  const struct {
    const char* what;
    std::function<void(OpenPortsTest&)> prepare;
    std::uint32_t result;
    std::wstring lastLine;
  } cases[] = {
      {"read-only store, nothing to change", [](OpenPortsTest& t) { t.Fill({}); }, 301,
       L"Add allow rule. " + denied},
      {"read-only store with a block rule",
       [](OpenPortsTest& t) { t.Fill({PortRule(L"b", kClient, NET_FW_ACTION_BLOCK, NET_FW_RULE_DIR_OUT)}); }, 201,
       L"Disable block rules. " + denied},
      {"read-only store with an allow rule",
       [](OpenPortsTest& t) { t.Fill({PortRule(L"a", kClient, NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_OUT)}); }, 401,
       L"Remove allow rules. " + denied},
  };
  for (const auto& c : cases) {
    progress.clear();
    std::filesystem::remove(file.dir.Path() / "firewall.rules");
    c.prepare(*this);
    // Only after the case has filled the store, since Fill has to save to the same file.
    ASSERT_TRUE(qx::platform::SetReadOnly(file.path));
    const std::string before = file.dir.ReadFile("firewall.rules");
    const std::uint32_t word = Run(FirewallKind::VistaOrLater);
    EXPECT_EQ(ExitCode::GetResult(word), c.result) << c.what;
    // The mask drops the result field, so the rest of the word must equal that of a success: 301
    // is 0x12D, which makes the whole word 0x0112D111.
    EXPECT_EQ(word & 0xFF000FFFu, 0x01000111u) << c.what;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), c.lastLine) << c.what;
    // A failed run leaves the file byte for byte as it was.
    EXPECT_EQ(file.dir.ReadFile("firewall.rules"), before) << c.what;
    qx::platform::MakeWritable(file.path);
  }
}

// What went wrong is said, not only its code: the line of the store that is wrong, and
// the system's text for the code.
TEST_F(OpenPortsTest, AStoreThatCannotBeReadFailsTheBinding) {
  file.dir.WriteFile("firewall.rules", "qx-firewall-rules 1\nnot a rule\n");
  const std::uint32_t word = Run(FirewallKind::VistaOrLater);
  // No step had begun, so the family is 0 and the result is the class alone. 0x8007000D has no
  // class of its own and falls into 5, the general one; the exact code survives only in the texts.
  EXPECT_EQ(ExitCode::GetResult(word), 5u);
  EXPECT_EQ(progress, std::vector<std::wstring>{L"Firewall binding failed. Error(0x8007000d): The data is invalid."});
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), L"Firewall internal error: The firewall rule store " + file.path +
                                L" is damaged: line 2 is neither an authorized program nor a rule; code: 0x8007000d; "
                                L"sys_info: The data is invalid.");
}

TEST(OpenPortsResultTest, ErrorClassesAndStepsMapBothWays) {
  const struct {
    std::uint32_t hresult;
    std::uint32_t error;
  } classes[] = {{0, 0}, {0x80070005u, 1}, {0x800706D9u, 2}, {0x80070002u, 3}, {0x800700B7u, 4}, {0x80004005u, 5}};
  for (const auto& c : classes) {
    EXPECT_EQ(HResultToOpenPortsError(static_cast<qx::HRESULT>(c.hresult)), c.error);
    EXPECT_EQ(static_cast<std::uint32_t>(OpenPortsErrorToHResult(c.error)), c.hresult);
  }
  // The way back is not exact: a code outside the table becomes class 5, even the non-negative 1,
  // and an unknown class such as 9 becomes 0x80004005.
  EXPECT_EQ(HResultToOpenPortsError(static_cast<qx::HRESULT>(0x8007000Du)), 5u);
  EXPECT_EQ(HResultToOpenPortsError(1), 5u);
  EXPECT_EQ(static_cast<std::uint32_t>(OpenPortsErrorToHResult(9)), 0x80004005u);

  // The last two digits are the class and the hundreds choose the text. 250 gives class 50, which
  // is unknown and so reads as the general error. 4001 is past the last family and still counts as
  // a removal, with class 1.
  const struct {
    std::uint32_t result;
    std::wstring text;
  } texts[] = {
      {0, L"Openports operation: succeed"},
      {5, qx::utils::FormatErrorText(L"Openports operation failed", 0x80004005u)},
      {100, L"Firewall rule search: succeed"},
      {201, qx::utils::FormatErrorText(L"Disable firewall rule failed", 0x80070005u)},
      {302, qx::utils::FormatErrorText(L"Add firewall rule failed", 0x800706D9u)},
      {403, qx::utils::FormatErrorText(L"Remove firewall rule failed", 0x80070002u)},
      {499, qx::utils::FormatErrorText(L"Remove firewall rule failed", 0x80004005u)},
      {4001, qx::utils::FormatErrorText(L"Remove firewall rule failed", 0x80070005u)},
      {250, qx::utils::FormatErrorText(L"Disable firewall rule failed", 0x80004005u)},
  };
  for (const auto& t : texts) {
    // The number goes through a whole exit word, so the text must come from the result field and
    // not from the mode or reason beside it. 4001 is 0xFA1 and still fits the twelve bits.
    ExitCode code(LAUNCHER_MODE_OPEN_PORTS, EXIT_REASON_OPERATION_FINISHED);
    code.SetResult(t.result);
    EXPECT_EQ(OpenPortsResultToString(code.Word()), t.text) << t.result;
  }
}

}  // namespace
