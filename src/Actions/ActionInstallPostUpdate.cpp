// The second and third steps of each patch: the part's updater modules run in
// the game folder, then the files the patch's service file lists are deleted.
#include "Actions/ActionInstall.h"
#include "Actions/ActionRunUpdaters.h"
#include "Actions/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSafePath.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"

using qx::String;

namespace {

// The wait between two turns of the updater loop. A stop request is looked at once per turn, so a
// larger value also delays stopping.
constexpr std::uint32_t kRunnerPollMs = 100;

// Strips trailing "/" but leaves a lone one: "game//" becomes "game", "/" stays as it is, and an
// empty text stays empty.
String WithoutTrailingSeparators(String folder) {
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  return folder;
}

// The part's modules in the folder: full path -> file name, in the order of the
// full paths. Folders are no modules.
std::map<String, String> FindUpdaterModules(const String& folder, const String& partName) {
  std::map<String, String> modules;
  const String top = WithoutTrailingSeparators(folder);
  if (top.empty()) return modules;
  const std::wstring prefix = L"qx_";
  const std::wstring suffix = qx::platform::NativeFileName(L"_" + partName + L"_patch.dll");
  const qx::platform::Directory directory = qx::platform::Directory::Open(top);
  std::vector<qx::platform::Directory::Entry> entries;
  // A folder that can't be opened or listed gives the same empty result as one without modules, so
  // callers see no error.
  if (!directory.IsOpen() || !directory.List(entries)) return modules;
  for (const qx::platform::Directory::Entry& entry : entries) {
    const std::wstring& name = entry.name;
    if (entry.info.kind == qx::platform::EntryKind::Folder) continue;
    // Keeps prefix and suffix from sharing characters, and the subtraction below from wrapping
    // under zero. With the suffix "_a_patch.dll" (12 characters) a name needs at least 3 + 12 =
    // 15, so "qx_a_patch.dll" with its 14 is passed over although it begins and ends as wanted.
    if (name.size() < prefix.size() + suffix.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    modules.emplace(top + L"/" + name, name);
  }
  return modules;
}

}  // namespace

std::int32_t ActionInstall::CountUpdaterModules(const String& folder, const String& partName) {
  return static_cast<std::int32_t>(FindUpdaterModules(folder, partName).size());
}

// Runs the part's modules and passes their alerts on. False comes back only for an error alert met
// while the runner itself has not failed. True also covers no modules, a stop request, a runner
// failure already forwarded and one left to the newest launcher, so it does not prove that the
// modules succeeded.
bool ActionInstall::RunPostUpdateProcesses(PatchEntry& entry) {
  std::map<String, String> modules = FindUpdaterModules(GameFolder(), pvt_context.partName);
  if (modules.empty()) {
    Log(LOG_INFO, L"post-update process. no processes");
    return true;
  }
  if (IsStopRequested()) return true;

  ActionRunUpdaters runner(GetName());
  for (const auto& [path, name] : modules) {
    const int id = runner.AddUpdater(path);
    Log(LOG_INFO,
        String::Format(L"post-update process(id = %u). file: \"%s\"", static_cast<unsigned>(id), name).c_str());
  }
  modules.clear();

  StepProgress step;
  step.items = {{0.0f, 1}};
  step.stepWeight = entry.updaterUnits;
  SetStepProgress(step);
  PostAlert(qx::install_patch_updaters_started_alert());
  SetProgressSource(PROGRESS_SOURCE_UPDATERS);

  // The end is tested only after the queue has been read, so alerts raised in the runner's last
  // turn still get handled.
  do {
    runner.Run();
    Pause(kRunnerPollMs);
    while (std::unique_ptr<qx::Alert> alert = runner.PopAlert()) {
      if (alert->GetCategory() != qx::ALERT_CATEGORY_ERROR) {
        ForwardAlert(*alert);
        continue;
      }
      // Decided before the error is forwarded, so that the activity never sees
      // the error of an updater that is left to the newest launcher.
      if (!runner.IsFailed()) {
        ForwardAlert(*alert);
        return false;
      }
      bool leaveToNewestLauncher = false;
      if (qx::Content::IsSystemPart(GetName())) {
        auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
        // The option works as a one-time switch: the first failure for a system part sets it and
        // is held back, while a failure that finds it already set falls through and is forwarded
        // as an error.
        if (!prefs->GetOptions().HasFlags(OPTION_FORCE_UPDATERS)) {
          leaveToNewestLauncher = true;
          pvt_updatersRan = true;
          Log(LOG_INFO, L"Error during plugins execution. Trying to launch them with the newest Launcher.");
          prefs->GetOptions().SetFlags(OPTION_FORCE_UPDATERS);
        }
      }
      if (leaveToNewestLauncher) return true;
      // The install fails on the activity's next tick; later alerts stay with the runner.
      ForwardAlert(*alert);
      break;
    }
    SetItemProgress(0, static_cast<float>(runner.GetProgress()));
    if (IsStopRequested()) break;
  } while (!runner.IsFinished());
  return true;
}

void ActionInstall::ForwardAlert(const qx::Alert& alert) {
  if (alert.GetCategory() == qx::ALERT_CATEGORY_ERROR && dynamic_cast<const qx::updater_alert*>(&alert) != nullptr) {
    Log(LOG_ERROR, String::Format(L"post-update process(id = %u). what: %s, msg: %s",
                                  static_cast<unsigned>(alert.GetContext()), alert.GetName(), alert.GetDetail())
                       .c_str());
  }
  PostAlert(alert);
}

// The result is true even after a stop or failed deletions: a path that can't be deleted costs a
// warning, and the loop goes on with the next one.
bool ActionInstall::CleanServiceFiles(PatchEntry& entry) {
  const std::uint32_t count = entry.service.GetFileCount();
  if (count == 0) return true;
  Log(LOG_INFO, String::Format(L"Make cleaning, service file path: %s", entry.service.GetServiceFilePath()).c_str());
  SetProgressSource(PROGRESS_SOURCE_CLEAR);
  StepProgress step;
  step.items = {{0.0f, 1}};
  step.stepWeight = static_cast<std::int32_t>(count);
  SetStepProgress(step);
  const String game = GameFolder();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (IsStopRequested()) {
      Log(LOG_INFO, L"Cleaning aborted");
      return true;
    }
    String relative = entry.service.GetFile(static_cast<std::int32_t>(i));
    // A listed path that can't be normalised is skipped without a log line.
    if (qx::utils::NormaliseRelativePath(relative)) {
      const String path = game + L"/" + relative;
      // Asked again just before the deletion: a link may have appeared in the
      // game folder since the service file was read.
      if (!qx::utils::IsEntryInsideFolder(game, path)) {
        Log(LOG_WARNING, String::Format(L"Can't remove file: path: %s; message: %s", path,
                                        L"the path leaves the game folder")
                             .c_str());
      } else {
        try {
          qx::utils::DeleteComplexFolderIfExists(path.c_str());
        } catch (const qx::Exception& e) {
          Log(LOG_WARNING, String::Format(L"Can't remove file: path: %s; message: %s", path, e.GetDetail()).c_str());
        }
      }
    }
    // The share uses the index of the file just handled: with 4 files it goes 0, 0.25, 0.5, 0.75,
    // so the loop itself does not report 1.
    SetItemProgress(0, static_cast<float>(i) / static_cast<float>(count));
  }
  Log(LOG_INFO, L"Cleaning finished");
  return true;
}

void ActionInstall::RemoveServiceFile(PatchEntry& entry) {
  if (entry.folder.empty()) return;
  const String path = entry.service.GetServiceFilePath();
  // A service file that can't be deleted leaves only a warning; the caller gets no sign of it.
  try {
    qx::utils::KillFileSafe(path.c_str());
  } catch (const qx::Exception& e) {
    Log(LOG_WARNING, String::Format(L"Can't remove service file: path: %s; message: %s", path, e.GetDetail()).c_str());
  }
}
