/*
 * Finds a part's updater modules in the game folder and drives them to their end from the calling
 * thread. Run hands the modules to a local ActionRunUpdaters, then alternates between giving it a
 * turn, pausing, and draining its alerts through pvt_TakeAlerts, whose answer decides whether the
 * loop goes on. An error that comes from a failed runner may be swallowed by
 * pvt_LeaveToNewestLauncher, in which case Run still returns true.
 */
#include "Actions/Install/PostUpdateRunner.h"

#include <vector>

#include "Actions/Install/ActionRunUpdaters.h"
#include "Actions/Run/PreferencesWriter.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxLog.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"

using qx::String;

namespace {

constexpr std::uint32_t kRunnerPollMs = 100;

// A lone "/" is kept, so the root folder does not turn into an empty path.
String WithoutTrailingSeparators(String folder) {
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  return folder;
}

}  // namespace

std::map<String, String> PostUpdateRunner::FindModules(const String& folder, const String& partName) {
  std::map<String, String> modules;
  const String top = WithoutTrailingSeparators(folder);
  if (top.empty()) return modules;
  const std::wstring prefix = L"qx_";
  const std::wstring suffix = qx::platform::NativeFileName(L"_" + partName + L"_patch.dll");
  const qx::platform::Directory directory = qx::platform::Directory::Open(top);
  std::vector<qx::platform::Directory::Entry> entries;
  if (!directory.IsOpen() || !directory.List(entries)) return modules;
  for (const qx::platform::Directory::Entry& entry : entries) {
    const std::wstring& name = entry.name;
    if (entry.info.kind == qx::platform::EntryKind::Folder) continue;
    // Keeps prefix and suffix from sharing characters, and the subtraction below from wrapping.
    // With the suffix "_sys_patch.dll" (14) and the prefix (3), "qx_sys_patch.dll" has 16
    // characters and is dropped, though it would pass both comparisons.
    if (name.size() < prefix.size() + suffix.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    modules.emplace(top + L"/" + name, name);
  }
  return modules;
}

bool PostUpdateRunner::Run(install::PatchEntry& entry) {
  std::map<String, String> modules = FindModules(pvt_services.gameFolder, pvt_services.partName);
  if (modules.empty()) {
    Log(LOG_INFO, L"post-update process. no processes");
    return true;
  }
  if (pvt_services.stop.Requested()) return true;

  ActionRunUpdaters runner(pvt_services.partName, pvt_services.context);
  for (const auto& [path, name] : modules) {
    const int id = runner.AddUpdater(path);
    Log(LOG_INFO,
        String::Format(L"post-update process(id = %u). file: \"%s\"", static_cast<unsigned>(id), name).c_str());
  }
  modules.clear();

  install::StepProgress step;
  // The step is a single item, so the runner's progress is set as that item's progress.
  step.items = {{0.0f, 1}};
  step.stepWeight = entry.updaterUnits;
  pvt_services.progress.SetStep(step);
  pvt_services.alerts.Post(qx::install_patch_updaters_started_alert());
  pvt_services.progress.SetSource(install::PROGRESS_SOURCE_UPDATERS);

  do {
    runner.Run();
    pvt_services.stop.Pause(kRunnerPollMs);
    // Alerts are taken before IsFinished is asked, so those of the runner's last turn are still
    // passed on.
    const Round round = pvt_TakeAlerts(runner);
    if (round == Round::Failed) return false;
    if (round == Round::Done) return true;
    pvt_services.progress.SetItem(0, static_cast<float>(runner.GetProgress()));
    // A stop is no failure: Run returns true, as it does when the modules have finished.
    if (pvt_services.stop.Requested()) break;
  } while (!runner.IsFinished());
  return true;
}

PostUpdateRunner::Round PostUpdateRunner::pvt_TakeAlerts(ActionRunUpdaters& runner) {
  while (std::unique_ptr<qx::Alert> alert = runner.PopAlert()) {
    if (alert->GetCategory() != qx::ALERT_CATEGORY_ERROR) {
      pvt_services.alerts.Forward(*alert);
      continue;
    }
    // Decided before the error is forwarded, so that the activity never sees
    // the error of an updater that is left to the newest launcher.
    if (!runner.IsFailed()) {
      pvt_services.alerts.Forward(*alert);
      return Round::Failed;
    }
    if (pvt_LeaveToNewestLauncher()) return Round::Done;
    // The install fails at its owner's next turn; later alerts stay with the runner.
    pvt_services.alerts.Forward(*alert);
    break;
  }
  return Round::GoOn;
}

bool PostUpdateRunner::pvt_LeaveToNewestLauncher() {
  if (!pvt_services.context.IsSystemPart(pvt_services.partName)) return false;
  // The flag being set already means the hand-over was used, so this time the error reaches the
  // install action.
  if (pvt_services.context.Live().ForceUpdaters()) return false;
  pvt_services.alerts.UpdatersRan();
  Log(LOG_INFO, L"Error during plugins execution. Trying to launch them with the newest Launcher.");
  pvt_services.context.Writer().SetForceUpdaters(true);
  return true;
}
