/*
 * Runs updater modules through their runner and checks what the run leaves behind: alerts, traces,
 * stored preferences, restart requests and renamed files. A test writes a plan for a module,
 * installs the module in the test's folder, adds its path to a runner and steps it as an owner
 * would. The plan decides how many steps a module takes, which calls fail and which flags it hands
 * back. Alerts gather in the fixture and trace logs stay in the folder, so tests that loop over
 * cases clear what the previous case left before they step a new runner.
 */
#include "Actions/Install/ActionRunUpdaters.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Actions/Run/InstalledVersions.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Config/qxIntegrityOptions.h"
#include "UpdaterTestSupport.h"

namespace {

using qx::test::Signing;

// Holds copies of an alert's name, id and detail, because the popped alert itself is destroyed at
// the end of each pass of the loop in Step.
struct SeenAlert {
  std::string name;
  qx::AlertContext id;
  std::wstring detail;
};

class ActionRunUpdatersTest : public qx::test::UpdaterTest {
 protected:
  // One step of the runner, as its owner takes it: run, then every alert.
  void Step(ActionRunUpdaters& runner) {
    runner.Run();
    // Empties the queue before the next Run, so the collected alerts stay in the order of the
    // steps that posted them.
    while (std::unique_ptr<qx::Alert> alert = runner.PopAlert()) {
      alerts.push_back({qx::String(alert->GetName()).ToUtf8(), alert->GetContext(), alert->GetDetail()});
    }
  }

  // Steps until the runner finishes; a runner that never does stops after the limit.
  void RunToEnd(ActionRunUpdaters& runner, int limit = 50) {
    // A runner that waits for a restart stays unfinished, so reaching the limit reports nothing
    // here; callers check IsFinished themselves.
    for (int step = 0; step < limit && !runner.IsFinished(); ++step) Step(runner);
  }

  // Joins name and id, as in "updater has finished 0", so one comparison covers which alerts came,
  // for which module and in what order.
  std::vector<std::string> AlertNames() const {
    std::vector<std::string> names;
    for (const SeenAlert& alert : alerts) names.push_back(alert.name + " " + std::to_string(alert.id));
    return names;
  }

  // The names in the folder that a completed module was renamed to.
  std::vector<std::string> KillmeNames(const std::string& fileName) const {
    std::vector<std::string> names;
    // The dots of the file name are escaped to match only dots. For "qx_a_client_patch.so" the
    // pattern accepts that name, with or without ".sig", followed by a dot, eight lowercase hex
    // digits and ".killme"; a completed module and its signature therefore give two names.
    const std::regex pattern(std::regex_replace(fileName, std::regex("\\."), "\\.") +
                             "(\\.sig)?\\.[0-9a-f]{8}\\.killme");
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (std::regex_match(name, pattern)) names.push_back(name);
    }
    // A directory is listed in no particular order, so sorting makes the result the same on each
    // run.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The context of a run, whose installed versions the runner's writes reach.
  UpdateContext RunContext() {
    const UpdateContext owners = OwnersContext();
    runVersions = std::make_unique<InstalledVersions>(std::vector<qx::String>{L"client"}, owners.Live());
    return owners.ForRun(*runVersions);
  }

  // Owned by the fixture so that it lives on after RunContext returns. Another call replaces it,
  // so a test that loops takes a new context for each case.
  std::unique_ptr<InstalledVersions> runVersions;

  std::vector<SeenAlert> alerts;
};

// Two modules that both succeed: the first asks for an integrity check and lets the run go on, the
// second asks for a restart and holds it.
TEST_F(ActionRunUpdatersTest, RunsTheModulesInTurnAndKeepsWhatTheyAskFor) {
  Chains().SelectInitialChain({L"sd1"}, L"sd");
  WritePlan("v2", "steps=2\nflags=0x200\n");
  WritePlan("v6", "steps=1\nflags=0x100\n");
  ActionRunUpdaters runner(L"client", OwnersContext());
  EXPECT_EQ(runner.AddUpdater(InstallModule("v2", "qx_a_client_patch.so")), 0);
  EXPECT_EQ(runner.AddUpdater(InstallModule("v6", "qx_b_client_patch.so")), 1);

  // The second module is loaded only once the first has finished.
  for (int step = 0; step < 10 && posts.restarts.empty(); ++step) {
    // Looks after every step, not just at the end: once the second module's trace shows it loaded,
    // the first must already have its finish line. The plan's 0x200 appears there as decimal 512.
    Step(runner);
    if (Traced("v6", "loaded")) {
      EXPECT_TRUE(Traced("v2", "finished succeeded=1 flags=512"));
    }
  }
  EXPECT_EQ(AlertNames(), (std::vector<std::string>{"updater has finished 0", "updater has finished 1"}));

  // Flag 0x200 asks for the part's integrity check, 0x100 for applying updates and a restart.
  {
    // The block ends the life of the preferences handle before the runner is stepped again.
    auto prefs = Prefs();
    EXPECT_TRUE(prefs->GetOptions().HasTarget(qx::utils::IntegrityOptionName(L"client")));
    EXPECT_TRUE(prefs->GetOptions().HasFlags(OPTION_APPLY_UPDATES));
  }
  // The options must be in the file as well as in memory, since the restarted launcher can only
  // read what was saved.
  const std::string saved = dir.ReadFile("altv_launcher.cfg");
  EXPECT_NE(saved.find("integrity_client"), std::string::npos);
  EXPECT_NE(saved.find("apply_updates"), std::string::npos);
  ASSERT_EQ(posts.restarts.size(), 1u);
  EXPECT_TRUE(posts.restarts[0].filesStaged);
  EXPECT_FALSE(posts.restarts[0].hasVersion);

  // After a completed module asked for the restart the runner waits for it, unfinished.
  for (int step = 0; step < 3; ++step) Step(runner);
  EXPECT_FALSE(runner.IsFinished());
  EXPECT_FALSE(runner.IsFailed());
  EXPECT_EQ(alerts.size(), 2u);

  // Modules that did their work are renamed for the clean-up, with their signatures;
  // the version 2 module was never offered a content provider.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "qx_a_client_patch.so"));
  // Two names each: the module and its signature.
  EXPECT_EQ(KillmeNames("qx_a_client_patch.so").size(), 2u);
  EXPECT_EQ(KillmeNames("qx_b_client_patch.so").size(), 2u);
  // rfind with position 0 gives 0 only when the line begins with "content", so this refuses such
  // lines without searching the rest of the text.
  for (const std::string& line : Trace("v2")) EXPECT_NE(line.rfind("content", 0), 0u) << line;
  EXPECT_TRUE(Traced("v6", "content 3"));
  // It read the launcher's settings through it: the sd target, automatic updates as stored (0).
  EXPECT_TRUE(Traced("v6", "value1=0"));
  EXPECT_TRUE(Traced("v6", "value2=1"));
  EXPECT_TRUE(Traced("v6", "value3=0"));
  EXPECT_EQ(log.Count(LOG_INFO, L"post-update process(id = 0): start"), 1u);
  EXPECT_EQ(log.Count(LOG_INFO, L"post-update process(id = 1): start"), 1u);
}

TEST_F(ActionRunUpdatersTest, FinishesAModuleThatIsDoneAtOnceInTheSameStep) {
  WritePlan("v1", "steps=1\n");
  WritePlan("v2", "steps=0\n");
  WritePlan("v6", "steps=3\n");
  ActionRunUpdaters runner(L"client", OwnersContext());
  runner.AddUpdater(InstallModule("v1", "qx_a_client_patch.so"));
  runner.AddUpdater(InstallModule("v2", "qx_b_client_patch.so"));
  runner.AddUpdater(InstallModule("v6", "qx_c_client_patch.so"));
  // The first module reaches its full progress in this step but is finished only in the next, so
  // the second is not loaded yet.
  Step(runner);
  EXPECT_FALSE(Traced("v2", "loaded"));
  // The first finishes, the second is finished at its first call, the third starts: one step.
  Step(runner);
  EXPECT_EQ(AlertNames(), (std::vector<std::string>{"updater has finished 0", "updater has finished 1"}));
  EXPECT_TRUE(Traced("v6", "start"));
  EXPECT_FALSE(runner.IsFinished());
  // The third module needs further steps. No plan here sets flags, so the runner ends by itself,
  // at full progress and without a restart.
  RunToEnd(runner);
  EXPECT_TRUE(runner.IsFinished());
  EXPECT_FALSE(runner.IsFailed());
  EXPECT_DOUBLE_EQ(runner.GetProgress(), 1.0);
  EXPECT_TRUE(posts.restarts.empty());
}

// Each of the four modules counts for a quarter. At first the sum is 1.0 / 4 = 0.25, then (1 +
// 0.5) / 4 = 0.375.
TEST_F(ActionRunUpdatersTest, ReportsTheRunningModulesShareOfTheWhole) {
  WritePlan("v1", "steps=1\n");
  WritePlan("v2", "steps=5\nprogress=0.5\n");
  ActionRunUpdaters runner(L"client", OwnersContext());
  runner.AddUpdater(InstallModule("v1", "qx_a_client_patch.so"));
  runner.AddUpdater(InstallModule("v2", "qx_b_client_patch.so"));
  runner.AddUpdater(InstallModule("v5", "qx_c_client_patch.so"));
  runner.AddUpdater(InstallModule("v6", "qx_d_client_patch.so"));
  EXPECT_DOUBLE_EQ(runner.GetProgress(), 0.0);
  Step(runner);  // the first at 1.0, not yet finished
  EXPECT_DOUBLE_EQ(runner.GetProgress(), 0.25);
  Step(runner);  // the first completed, the second at 0.5
  EXPECT_DOUBLE_EQ(runner.GetProgress(), 0.375);
}

TEST_F(ActionRunUpdatersTest, RegistersAPathOnce) {
  const std::wstring path = InstallModule("v2", "qx_a_client_patch.so");
  ActionRunUpdaters runner(L"client", OwnersContext());
  EXPECT_EQ(runner.AddUpdater(path), 0);
  // Adding a known path again returns the id it already has and makes no second entry, so the next
  // new path gets 1 and the trace below shows a single start.
  EXPECT_EQ(runner.AddUpdater(path), 0);
  EXPECT_EQ(runner.AddUpdater(InstallModule("v6", "qx_b_client_patch.so")), 1);
  runner.RemoveUpdater(1);
  RunToEnd(runner);
  EXPECT_EQ(AlertNames(), (std::vector<std::string>{"updater has finished 0"}));
  const std::vector<std::string> trace = Trace("v2");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "start"), 1);
  EXPECT_FALSE(Traced("v6", "loaded"));
  // The removed module no longer counts in the whole; otherwise one finished module of two would
  // leave the progress at a half.
  EXPECT_DOUBLE_EQ(runner.GetProgress(), 1.0);
}

// A module that fails before its start ends the run as failed, within one step, and the module
// after it is never touched.
TEST_F(ActionRunUpdatersTest, StopsAtAModuleThatCannotBeLoaded) {
  struct Case {
    const char* name;
    Signing signing;
    const char* plan;
  } const cases[] = {
      {"unsigned", Signing::None, ""},
      {"signed by another key", Signing::OtherKey, ""},
      {"creation fails", Signing::Good, "create=0\n"},
      {"refuses its content provider", Signing::Good, "content=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.clear();
    // The logs outlive a case, and an old line would pass for one of this case.
    std::filesystem::remove(dir.Path() / "updater_v6.log");
    std::filesystem::remove(dir.Path() / "updater_v2.log");
    WritePlan("v6", c.plan);
    ActionRunUpdaters runner(L"client", OwnersContext());
    runner.AddUpdater(InstallModule("v6", "qx_a_client_patch.so", c.signing));
    runner.AddUpdater(InstallModule("v2", "qx_b_client_patch.so"));
    Step(runner);
    EXPECT_TRUE(runner.IsFailed());
    EXPECT_TRUE(runner.IsFinished());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].name, "load updater error");
    EXPECT_EQ(alerts[0].id, 0u);
    EXPECT_TRUE(Trace("v2").empty());
  }
}

// Unlike a module that cannot be loaded, one whose own call fails finishes the runner without
// marking it failed.
TEST_F(ActionRunUpdatersTest, EndsTheRunWhenAModuleCallFails) {
  // A failed start, progress or finish call: the module's texts, no later module, not failed.
  for (const char* plan : {"start=0\n", "progress_ok=0\n", "finished_ok=0\n"}) {
    SCOPED_TRACE(plan);
    alerts.clear();
    std::filesystem::remove(dir.Path() / "updater_v6.log");
    // The plan's two texts come back in the alert's detail as "(io : broken)".
    WritePlan("v2", std::string(plan) + "what=io\nmessage=broken\n");
    ActionRunUpdaters runner(L"client", OwnersContext());
    runner.AddUpdater(InstallModule("v2", "qx_a_client_patch.so"));
    runner.AddUpdater(InstallModule("v6", "qx_b_client_patch.so"));
    RunToEnd(runner);
    EXPECT_TRUE(runner.IsFinished());
    EXPECT_FALSE(runner.IsFailed());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].name, "updater's inner error");
    EXPECT_NE(alerts[0].detail.find(L"(io : broken)"), std::wstring::npos);
    EXPECT_FALSE(Traced("v6", "loaded"));
    EXPECT_TRUE(Traced("v2", "release"));
  }
}

// The module itself runs but reports that it did not succeed. With 0 or 0x200 the next module
// follows; 0x100 and 0x400 end the run with a restart, and only 0x400 also makes the part's
// version "unknown".
TEST_F(ActionRunUpdatersTest, GoesOnOrRestartsAfterAFailedModuleAsItsFlagsSay) {
  struct Case {
    int flags;
    bool nextRuns;
    bool restart;
    const char* version;
  } const cases[] = {
      {0, true, false, "1.0.0.1"},
      {0x100, false, true, "1.0.0.1"},
      {0x400, false, true, "unknown"},
      {0x200, true, false, "1.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    alerts.clear();
    posts.restarts.clear();
    std::filesystem::remove(dir.Path() / "updater_v6.log");
    // Set anew for each case, because the 0x400 case overwrites it.
    Prefs()->SetValue(L"client", L"1.0.0.1");
    WritePlan("v2", "steps=0\nsucceeded=0\nflags=" + std::to_string(c.flags) + "\n");  // no texts: null ones
    const UpdateContext context = RunContext();
    ActionRunUpdaters runner(L"client", context);
    runner.AddUpdater(InstallModule("v2", "qx_a_client_patch.so"));
    runner.AddUpdater(InstallModule("v6", "qx_b_client_patch.so"));
    Step(runner);
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts[0].name, "updater's inner error");
    EXPECT_NE(alerts[0].detail.find(L"( : )"), std::wstring::npos);
    // The next module starts in the same step, or the runner ends for the restart.
    EXPECT_EQ(Traced("v6", "start"), c.nextRuns);
    // After a failed module the runner finishes at once even when it asked for a restart; after a
    // completed one it stays unfinished and waits.
    EXPECT_EQ(runner.IsFinished(), !c.nextRuns);
    EXPECT_FALSE(runner.IsFailed());
    EXPECT_EQ(posts.restarts.size(), c.restart ? 1u : 0u);
    EXPECT_EQ(Prefs()->GetValue(L"client"), qx::String(qx::String(c.version)));
    EXPECT_EQ(context.Live().InstalledVersion(L"client"), qx::String(c.version));  // the run's too
    EXPECT_EQ(Prefs()->GetOptions().HasTarget(qx::utils::IntegrityOptionName(L"client")), c.flags == 0x200);
    // A failed module stays for another try.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "qx_a_client_patch.so"));
    // Takes out the target the 0x200 case adds, so the cases do not depend on their order.
    Prefs()->GetOptions().SetTargets({});
  }
}

TEST_F(ActionRunUpdatersTest, ForgetsThePartsVersionAndWaitsForTheRestartAfterFlag400) {
  Prefs()->SetValue(L"client", L"1.0.0.1");
  WritePlan("v6", "steps=0\nflags=0x400\n");
  const UpdateContext context = RunContext();
  ActionRunUpdaters runner(L"client", context);
  runner.AddUpdater(InstallModule("v6", "qx_a_client_patch.so"));
  runner.AddUpdater(InstallModule("v2", "qx_b_client_patch.so"));
  // The module is done in the first step; the others show that waiting neither posts a second
  // restart nor loads the next module.
  for (int step = 0; step < 5; ++step) Step(runner);
  EXPECT_EQ(Prefs()->GetValue(L"client"), qx::String(L"unknown"));
  EXPECT_NE(dir.ReadFile("altv_launcher.cfg").find("<client_ver>unknown</client_ver>"), std::string::npos);
  EXPECT_EQ(context.Live().InstalledVersion(L"client"), qx::String(L"unknown"));
  // Flag 0x400 brings the restart without the apply-updates option that 0x100 sets.
  EXPECT_FALSE(Prefs()->GetOptions().HasFlags(OPTION_APPLY_UPDATES));
  EXPECT_EQ(KillmeNames("qx_a_client_patch.so").size(), 2u);
  EXPECT_EQ(posts.restarts.size(), 1u);
  EXPECT_FALSE(runner.IsFinished());
  EXPECT_FALSE(Traced("v2", "loaded"));
  EXPECT_EQ(AlertNames(), (std::vector<std::string>{"updater has finished 0"}));
}

// The options must not differ between memory and file: when the save fails, the change is undone,
// the module's success becomes an inner error and no restart is asked for.
TEST_F(ActionRunUpdatersTest, PutsThePreferencesBackWhenTheyCannotBeSaved) {
  // A folder where the preferences file belongs: every save fails.
  std::filesystem::create_directories(dir.Path() / "altv_launcher.cfg" / "x");
  WritePlan("v2", "steps=0\nflags=0x100\n");
  ActionRunUpdaters runner(L"client", OwnersContext());
  runner.AddUpdater(InstallModule("v2", "qx_a_client_patch.so"));
  RunToEnd(runner);
  EXPECT_TRUE(runner.IsFinished());
  EXPECT_FALSE(runner.IsFailed());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].name, "updater's inner error");
  EXPECT_NE(alerts[0].detail.find(L"Save config file"), std::wstring::npos);
  EXPECT_FALSE(Prefs()->GetOptions().HasFlags(OPTION_APPLY_UPDATES));
  EXPECT_TRUE(posts.restarts.empty());
}

TEST_F(ActionRunUpdatersTest, LoadsAModuleWithAPathLongerThanTheOldLimit) {
  // 251 characters in all.
  const std::string fileName = "qx_a_client_patch.so";
  const std::size_t base = dir.Path().string().size() + 1 + fileName.size() + 1;
  // The subtraction below is unsigned, so a longer base would wrap around to a huge folder name.
  ASSERT_LT(base, 251u);
  // Fills the path up to 251. With a test folder of 20 characters, base is 20 + 1 + 20 + 1 = 42
  // and the name gets 209.
  const std::string folder(251 - base, 'f');
  const std::wstring path = InstallModule("v2", folder + "/" + fileName);
  ASSERT_EQ(path.size(), 251u);
  ActionRunUpdaters runner(L"client", OwnersContext());
  runner.AddUpdater(path);
  RunToEnd(runner);
  // Going over the limit is only logged; the module still loads and completes.
  EXPECT_EQ(log.Count(LOG_ERROR, L"Updater's file path length exceeds maximum (250). It is: 251"), 1u);
  EXPECT_EQ(AlertNames(), (std::vector<std::string>{"updater has finished 0"}));
}

}  // namespace
