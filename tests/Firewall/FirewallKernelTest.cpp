/*
 * Runs the same rule operations on both kinds of firewall: the newer one works on the store's
 * rules, the older one on its authorized programs. A test drives a kernel directly or goes through
 * Firewall, which refuses work until it is bound. Fill writes the starting file, bind reads it,
 * and after a change the file is read again to see what was really saved. ReportCapture collects
 * the error lines from its construction on, so it is made just before the calls whose reports are
 * judged.
 */
#include "Firewall/FirewallKernel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Firewall/Firewall.h"
#include "FirewallTestSupport.h"
#include "Platform/FileSystem.h"

namespace {

using qx::impl::AuthorizedApplication;
using qx::impl::FirewallKernel;
using qx::impl::FirewallStore;
using qx::test::ReportCapture;

// A Win32 error as an HRESULT: 0x8007 marks the kind and the low 16 bits hold the code, 5 for
// access denied and, in the next constant, 13 for invalid data.
constexpr qx::HRESULT kAccessDenied = static_cast<qx::HRESULT>(0x80070005u);
constexpr qx::HRESULT kInvalidData = static_cast<qx::HRESULT>(0x8007000Du);
// Returns a kernel that is not bound yet; the caller has to bind it before asking for rules.
std::unique_ptr<FirewallKernel> MakeKernel(FirewallKind kind, const std::wstring& path) {
  if (kind == FirewallKind::VistaOrLater) return std::make_unique<qx::impl::Firewall_VistaOrLater>(path);
  return std::make_unique<qx::impl::Firewall_XP>(path);
}

const char* KindName(FirewallKind kind) { return kind == FirewallKind::XP ? "older" : "newer"; }

// The defaults make an enabled inbound rule that allows; protocol and grouping stay as
// FirewallRule sets them.
FirewallRule Rule(const wchar_t* name, const wchar_t* path, std::int32_t action = NET_FW_ACTION_ALLOW,
                  std::int32_t direction = NET_FW_RULE_DIR_IN, bool enabled = true) {
  FirewallRule rule;
  rule.name = name;
  rule.applicationName = path;
  rule.action = action;
  rule.direction = direction;
  rule.enabled = enabled;
  return rule;
}

// Writes the rules to the store: as rules, and as authorized programs for the older firewall.
void Fill(const qx::test::StoreFile& file, const std::vector<FirewallRule>& rules) {
  // Starts empty and does not load, so the saved file holds exactly the rules given.
  FirewallStore store(file.path);
  for (const FirewallRule& r : rules) {
    store.Rules().push_back(r);
    // An authorized program takes a name, a path and a flag from the rule. Action, direction,
    // protocol and grouping have no place in it, so the older firewall cannot test them.
    store.Applications().push_back({r.name, r.applicationName, r.enabled});
  }
  // A failed ASSERT returns from Fill, but not from the test that called it.
  ASSERT_EQ(store.Save(), qx::S_OK);
}

// The asked rule is a copy of the stored one with a change, and it is found when the tests picked
// by the mask all pass. Names compare with case, paths without. The older firewall tests name,
// path and enabled flag and lets the bits for protocol, action, direction and grouping pass, so a
// difference there still counts as found. A mask of 0 tests nothing and finds the rule.
TEST(FirewallKernelTest, EachMaskBitTestsItsField) {
  FirewallRule existing = Rule(L"Game in", L"/Games/Bin/Client");
  existing.protocol = 6;
  existing.grouping = L"Group";
  const struct {
    const char* what;
    RuleMatchMask mask;
    std::function<void(FirewallRule&)> change;
    bool newerFinds;
    bool olderFinds;
  } cases[] = {
      {"no test", 0, [](FirewallRule& r) { r.name = L"other"; }, true, true},
      {"same name", MATCH_NAME, [](FirewallRule&) {}, true, true},
      {"name in other case", MATCH_NAME, [](FirewallRule& r) { r.name = L"game in"; }, false, false},
      {"path in other case", MATCH_PATH, [](FirewallRule& r) { r.applicationName = L"/games/bin/CLIENT"; }, true, true},
      {"other path", MATCH_PATH, [](FirewallRule& r) { r.applicationName = L"/Games/Bin/Client2"; }, false, false},
      {"other protocol", MATCH_PROTOCOL, [](FirewallRule& r) { r.protocol = 17; }, false, true},
      {"other action", MATCH_ACTION, [](FirewallRule& r) { r.action = NET_FW_ACTION_BLOCK; }, false, true},
      {"other direction", MATCH_DIRECTION, [](FirewallRule& r) { r.direction = NET_FW_RULE_DIR_OUT; }, false, true},
      {"other group", MATCH_GROUPING, [](FirewallRule& r) { r.grouping = L"group"; }, false, true},
      {"disabled asked", MATCH_ENABLED, [](FirewallRule& r) { r.enabled = false; }, false, false},
      {"unselected fields differ", MATCH_PATH | MATCH_ENABLED,
       [](FirewallRule& r) {
         r.name = L"x";
         r.protocol = 17;
         r.grouping = L"y";
       },
       true, true},
      {"one of two tests fails", MATCH_PATH | MATCH_NAME, [](FirewallRule& r) { r.name = L"x"; }, false, false},
  };
  qx::test::StoreFile file;
  Fill(file, {existing});
  for (const FirewallKind kind : {FirewallKind::VistaOrLater, FirewallKind::XP}) {
    auto kernel = MakeKernel(kind, file.path);
    ASSERT_EQ(kernel->bind(), qx::S_OK);
    for (const auto& c : cases) {
      FirewallRule asked = existing;
      c.change(asked);
      // The HRESULT tells whether the search worked, not whether it found something: a rule that
      // is not there still gives S_OK, with the answer in found.
      bool found = false;
      EXPECT_EQ(kernel->hasRule(asked, c.mask, found), qx::S_OK);
      EXPECT_EQ(found, kind == FirewallKind::VistaOrLater ? c.newerFinds : c.olderFinds)
          << c.what << " on the " << KindName(kind) << " firewall";
    }
  }
}

// Finding nothing to change is no error: the reporter, which says errors, says nothing.
TEST(FirewallKernelTest, NoMatchIsNeitherAFailureNorReportedAndAMaskOfZeroDoesNothing) {
  for (const FirewallKind kind : {FirewallKind::VistaOrLater, FirewallKind::XP}) {
    qx::test::StoreFile file;
    Fill(file, {Rule(L"a", L"/a")});
    const std::string before = file.dir.ReadFile("firewall.rules");
    Firewall firewall(kind, file.path);
    ASSERT_EQ(firewall.bind(), qx::S_OK);
    ReportCapture reports;
    EXPECT_EQ(firewall.removeRules(Rule(L"a", L"/b"), MATCH_PATH), qx::S_OK);
    EXPECT_EQ(firewall.setRulesEnabled(Rule(L"a", L"/b"), MATCH_PATH, false), qx::S_OK);
    EXPECT_TRUE(reports.lines.empty()) << KindName(kind);
    // hasRule takes a mask of 0 as a match, but a change has to take it as selecting nothing.
    // Otherwise a caller who picks no test would remove or disable the whole list.
    EXPECT_EQ(firewall.removeRules(Rule(L"a", L"/a"), 0), qx::S_OK);
    EXPECT_EQ(firewall.setRulesEnabled(Rule(L"a", L"/a"), 0, false), qx::S_OK);
    EXPECT_TRUE(reports.lines.empty()) << KindName(kind);
    EXPECT_EQ(file.dir.ReadFile("firewall.rules"), before) << KindName(kind);
  }
}

TEST(FirewallKernelTest, TheNewerFirewallChangesEveryMatchingRuleAndKeepsTheOthers) {
  qx::test::StoreFile file;
  Fill(file, {Rule(L"one", L"/game/client"), Rule(L"same", L"/other"), Rule(L"two", L"/GAME/client"),
              Rule(L"off", L"/game/client", NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_IN, false)});
  Firewall firewall(FirewallKind::VistaOrLater, file.path);
  ASSERT_EQ(firewall.bind(), qx::S_OK);
  const RuleMatchMask mask = MATCH_PATH | MATCH_ENABLED;

  // Asks for enabled rules with this path, in either case of letters, so "one" and "two" match.
  // "off" has the path but is already disabled, and "same" has another path.
  ASSERT_EQ(firewall.setRulesEnabled(Rule(L"", L"/game/client"), mask, false), qx::S_OK);
  std::vector<std::pair<std::wstring, bool>> state;
  FirewallStore after = file.Read();
  for (const FirewallRule& r : after.Rules()) state.emplace_back(r.name, r.enabled);
  EXPECT_EQ(state, (std::vector<std::pair<std::wstring, bool>>{{L"one", false}, {L"same", true}, {L"two", false},
                                                              {L"off", false}}));

  // Now asks for disabled rules. The step before left "one" and "two" disabled, so together with
  // "off" three rules match and "same" remains.
  ASSERT_EQ(firewall.removeRules(Rule(L"", L"/game/client", NET_FW_ACTION_ALLOW, NET_FW_RULE_DIR_IN, false), mask),
            qx::S_OK);
  std::vector<std::wstring> names;
  after = file.Read();
  for (const FirewallRule& r : after.Rules()) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"same"}));

  // Rules may share a name: an added rule is always a new one.
  ASSERT_EQ(firewall.addRule(Rule(L"same", L"/other")), qx::S_OK);
  EXPECT_EQ(file.Read().Rules().size(), 2u);
}

TEST(FirewallKernelTest, TheOlderFirewallKeepsOneEntryPerProgram) {
  qx::test::StoreFile file;
  Fill(file, {Rule(L"old name", L"/Game/Client"), Rule(L"other", L"/other")});
  Firewall firewall(FirewallKind::XP, file.path);
  ASSERT_EQ(firewall.bind(), qx::S_OK);
  // Paths compare without case, so this finds the entry for /Game/Client and overwrites it where
  // it stands, taking over the new name, spelling and flag. The block action and the outbound
  // direction are not kept.
  ASSERT_EQ(firewall.addRule(Rule(L"new name", L"/game/client", NET_FW_ACTION_BLOCK, NET_FW_RULE_DIR_OUT, false)),
            qx::S_OK);
  ASSERT_EQ(firewall.addRule(Rule(L"third", L"/third")), qx::S_OK);
  const std::list<AuthorizedApplication> expected = {
      {L"new name", L"/game/client", false}, {L"other", L"/other", true}, {L"third", L"/third", true}};
  EXPECT_EQ(file.Read().Applications(), expected);
  EXPECT_EQ(file.Read().Rules().size(), 2u);  // the newer firewall's list is not touched

  // /OTHER matches /other, so two of the three entries remain.
  ASSERT_EQ(firewall.removeRules(Rule(L"", L"/OTHER"), MATCH_PATH), qx::S_OK);
  EXPECT_EQ(file.Read().Applications().size(), 2u);
}

TEST(FirewallKernelTest, AStoreThatCannotBeWrittenFailsTheChangeWithAccessDenied) {
  const struct {
    FirewallKind kind;
    const char* what;
    std::function<qx::HRESULT(Firewall&)> change;
    // The line expected from the reporter, naming the step that failed. For a removal on the newer
    // firewall that step is put_Name, not a Remove.
    const wchar_t* report;
  } cases[] = {
      {FirewallKind::VistaOrLater, "add", [](Firewall& f) { return f.addRule(Rule(L"n", L"/new")); },
       L"INetFwRules::Add failed"},
      {FirewallKind::VistaOrLater, "remove", [](Firewall& f) { return f.removeRules(Rule(L"", L"/a"), MATCH_PATH); },
       L"INetFwRule::put_Name failed"},
      {FirewallKind::VistaOrLater, "disable",
       [](Firewall& f) { return f.setRulesEnabled(Rule(L"", L"/a"), MATCH_PATH, false); },
       L"INetFwRule::put_Enabled failed"},
      {FirewallKind::XP, "add", [](Firewall& f) { return f.addRule(Rule(L"n", L"/new")); },
       L"NetFwAuthorizedApplications::Add failed"},
      {FirewallKind::XP, "remove", [](Firewall& f) { return f.removeRules(Rule(L"", L"/a"), MATCH_PATH); },
       L"INetFwAuthorizedApplications::Remove failed"},
      {FirewallKind::XP, "disable", [](Firewall& f) { return f.setRulesEnabled(Rule(L"", L"/a"), MATCH_PATH, false); },
       L"INetFwAuthorizedApplication::put_Enabled failed"},
  };
  for (const auto& c : cases) {
    qx::test::StoreFile file;
    Fill(file, {Rule(L"a", L"/a")});
    // Has to come after Fill, whose own save would fail on a read-only file.
    ASSERT_TRUE(qx::platform::SetReadOnly(file.path));
    const std::string before = file.dir.ReadFile("firewall.rules");
    Firewall firewall(c.kind, file.path);
    ASSERT_EQ(firewall.bind(), qx::S_OK) << c.what;  // reading needs no rights
    ReportCapture reports;
    EXPECT_EQ(c.change(firewall), kAccessDenied) << c.what << " on the " << KindName(c.kind) << " firewall";
    EXPECT_EQ(reports.lines, std::vector<std::wstring>{ReportCapture::Line(c.report, 0x80070005u)}) << c.what;
    EXPECT_EQ(file.dir.ReadFile("firewall.rules"), before) << c.what;
  }
}

TEST(FirewallKernelTest, AnUnboundFirewallRefusesWork) {
  qx::test::StoreFile file;
  Firewall firewall(FirewallKind::VistaOrLater, file.path);
  ReportCapture reports;
  // The first round meets a firewall that was never bound, the second one that was bound and
  // released. Both have to refuse alike, with one report for each call.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(firewall.addRule(Rule(L"a", L"/a")), qx::E_FAIL);
    EXPECT_EQ(firewall.removeRules(Rule(L"a", L"/a"), MATCH_PATH), qx::E_FAIL);
    EXPECT_EQ(firewall.setRulesEnabled(Rule(L"a", L"/a"), MATCH_PATH, true), qx::E_FAIL);
    // The second round comes after a bind and an unbind.
    ASSERT_EQ(firewall.bind(), qx::S_OK);
    firewall.unbind();
  }
  const std::vector<std::wstring> once = {
      ReportCapture::Line(L"Firewall::addRule failed, instance not bound", 0x80004005u),
      ReportCapture::Line(L"Firewall::removeRules failed, instance not bound", 0x80004005u),
      ReportCapture::Line(L"Firewall::setRulesEnabled failed, instance not bound", 0x80004005u)};
  std::vector<std::wstring> expected = once;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(reports.lines, expected);
  // Neither the refused calls nor a bind to a missing store creates the file.
  EXPECT_FALSE(std::filesystem::exists(file.dir.Path() / "firewall.rules"));
}

TEST(FirewallKernelTest, BindingReadsTheStoreOnce) {
  for (const FirewallKind kind : {FirewallKind::VistaOrLater, FirewallKind::XP}) {
    qx::test::StoreFile file;
    Firewall bound(kind, file.path);
    ASSERT_EQ(bound.bind(), qx::S_OK);
    // Spoils the file after the first bind. The bound firewall answers a further bind without
    // reading it again, while a fresh one meets the damage, stays unbound and goes on refusing
    // work.
    file.dir.WriteFile("firewall.rules", "not a rule store\n");
    ReportCapture reports;
    EXPECT_EQ(bound.bind(), qx::S_OK) << KindName(kind);
    EXPECT_TRUE(reports.lines.empty());

    Firewall fresh(kind, file.path);
    EXPECT_EQ(fresh.bind(), kInvalidData) << KindName(kind);
    EXPECT_FALSE(fresh.isBound());
    const wchar_t* text = kind == FirewallKind::XP ? L"INetFwPolicy::get_CurrentProfile failed"
                                                   : L"NetFwPolicy2::get_Rules failed";
    const std::wstring damage = L"The firewall rule store " + file.path + L" is damaged: line 1 is not \"qx-firewall-rules 1\"";
    // Two lines, in this order: first what is wrong with the file, then the firewall's step that
    // failed because of it, which differs between the two kinds.
    EXPECT_EQ(reports.lines, (std::vector<std::wstring>{ReportCapture::Line(damage, 0x8007000Du),
                                                        ReportCapture::Line(text, 0x8007000Du)}));
    EXPECT_EQ(fresh.addRule(Rule(L"a", L"/a")), qx::E_FAIL);
  }
}

TEST(FirewallKernelTest, AnEmptyHandlerSilencesTheReporter) {
  // The reporter is one object shared by the process, so the empty handler stays in place until
  // the capture below installs its own.
  FirewallErrorReporter::Instance().setHandler(FirewallLogHandler());
  qx::test::StoreFile file;
  Firewall firewall(FirewallKind::VistaOrLater, file.path);
  EXPECT_EQ(firewall.addRule(Rule(L"a", L"/a")), qx::E_FAIL);
  ReportCapture reports;
  EXPECT_EQ(firewall.addRule(Rule(L"a", L"/a")), qx::E_FAIL);
  // One line, from the second call: the report made under the empty handler is dropped, not kept
  // for the next one.
  EXPECT_EQ(reports.lines.size(), 1u);
}

}  // namespace
