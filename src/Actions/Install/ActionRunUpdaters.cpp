/*
 * Steps the modules through load, start, polling and unload over repeated OnRun calls, so that no
 * call waits for a module to end. A module still at work ends the call, while one that has
 * finished lets the next start in the same call. Entries are owned by the id map, and the path map
 * only borrows them. GetProgress reads counters that the steps change under the lock. Failures go
 * out as alerts, and a module's finish flags may change the preferences or restart the launcher.
 */
#include "Actions/Install/ActionRunUpdaters.h"

#include "Actions/Install/ActionRunUpdatersProviders.h"
#include "Actions/Install/UpdaterModule.h"
#include "Actions/Run/LauncherControl.h"
#include "Actions/Run/qxAlertFamilies.h"
#include <atomic>
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxUniqueNames.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfo.h"
#include "Platform/DynamicLibrary.h"

using qx::String;

namespace {

constexpr std::size_t kMaxPathLength = 250;

// Either flag is enough: a module that leaves the version unknown leads to a restart even without
// asking for one.
bool AsksRestart(int flags) { return (flags & (UPDATER_FINISH_RESTART | UPDATER_FINISH_VERSION_UNKNOWN)) != 0; }

}  // namespace

// The state only moves forward, from Registered through Running to Done, so a module that is Done
// is passed over by later steps.
struct ActionRunUpdaters::UpdaterEntry {
  enum class State : std::int32_t { Registered = 0, Running = 1, Done = 2 };

  int id = 0;
  String path;
  std::atomic<State> state{State::Registered};
  UpdaterModule module;
};

// The providers are built from the member copy of the context, not from the argument. That copy is
// declared before them, so it is ready when they are built and outlives them.
ActionRunUpdaters::ActionRunUpdaters(const String& partName, const UpdateContext& context)
    : Action(partName),
      pvt_context(context),
      pvt_writer(context.Writer()),
      pvt_provider(std::make_unique<ContentProvider>(pvt_context)),
      pvt_provider2(std::make_unique<ContentProvider2>(pvt_context)),
      pvt_provider3(std::make_unique<ContentProvider3>(pvt_context)) {}

// The modules are unloaded in the destructor's body, while the providers handed to them still
// exist; the members are destroyed only afterwards.
ActionRunUpdaters::~ActionRunUpdaters() { RemoveAllUpdaters(); }

int ActionRunUpdaters::AddUpdater(const String& path) {
  const auto known = pvt_byPath.find(path);
  if (known != pvt_byPath.end()) return known->second->id;
  auto entry = std::make_unique<UpdaterEntry>();
  entry->id = pvt_nextId++;
  entry->path = path;
  {
    std::lock_guard lock(pvt_lock);
    pvt_registered += 1;
  }
  // The path map borrows the raw pointer before ownership moves to the id map. The move doesn't
  // change the entry's address, so the pointer stays good until RemoveUpdater erases both.
  pvt_byPath.emplace(path, entry.get());
  // Copied now because entry is null after the move below.
  const int id = entry->id;
  pvt_byId.emplace(id, std::move(entry));
  return id;
}

void ActionRunUpdaters::RemoveUpdater(int id) {
  const auto found = pvt_byId.find(id);
  if (found == pvt_byId.end()) return;
  // Ownership is taken out of the map first: the path is still needed as the key of the second
  // erase, and the module must live until it has been unloaded.
  std::unique_ptr<UpdaterEntry> entry = std::move(found->second);
  pvt_byId.erase(found);
  pvt_byPath.erase(entry->path);
  {
    std::lock_guard lock(pvt_lock);
    pvt_registered -= 1;
  }
  entry->module.Unload();
}

void ActionRunUpdaters::RemoveAllUpdaters() {
  while (!pvt_byId.empty()) RemoveUpdater(pvt_byId.begin()->first);
}

// With 4 modules registered, 1 completed and the running one at 0.5 this gives 1.5 / 4 = 0.375.
// Without modules the result is 0, which avoids dividing by zero.
double ActionRunUpdaters::GetProgress() {
  std::lock_guard lock(pvt_lock);
  if (pvt_registered <= 0) return 0.0;
  return (pvt_currentProgress + pvt_completed) / pvt_registered;
}

// The run finishes when done is true or no module cut the loop short. A module still working
// leaves done false and leftEarly true, so the action goes on. If the last module completes,
// leftEarly is false and the run finishes. Errors set done and break, so later modules aren't
// started.
void ActionRunUpdaters::OnRun() {
  if (pvt_stop) return;
  bool done = true;
  bool leftEarly = false;
  for (auto& [id, entry] : pvt_byId) {
    // Checked for each entry because a completed module can set the flag during this loop; the
    // step then returns without calling SetFinished.
    if (pvt_stop) return;
    if (entry->state.load() == UpdaterEntry::State::Registered) entry->state.store(UpdaterEntry::State::Running);
    if (entry->state.load() != UpdaterEntry::State::Running) continue;
    done = false;
    leftEarly = true;
    if (!pvt_LoadUpdater(*entry)) {
      done = true;
      break;
    }
    int finished = 0;
    int succeeded = 0;
    int flags = 0;
    if (!pvt_CheckFinished(*entry, finished, succeeded, flags)) {
      done = true;
      break;
    }
    if (finished != 0) {
      // A failed module doesn't end the run by itself: both handlers return true to go on with the
      // next one, and false to finish.
      if (!(succeeded != 0 ? pvt_OnUpdaterCompleted(*entry, flags) : pvt_OnUpdaterFailed(*entry, flags))) {
        done = true;
        break;
      }
      leftEarly = false;  // the next module starts in this same step
      continue;
    }
    // Still working: the next step comes back to it.
    if (!pvt_CheckProgress(*entry)) done = true;
    break;
  }
  if (pvt_stop) return;
  if (done || !leftEarly) SetFinished();
}

// Called in every step for the running module, not just once. The flag first limits the key, the
// start message, the version query and the providers to the step that loads it.
bool ActionRunUpdaters::pvt_LoadUpdater(UpdaterEntry& entry) {
  UPDATER_PARAMS params;
  params.workingDir = pvt_context.workingDir.c_str();
  params.instance = qx::platform::ProgramModuleHandle();
  params.mainWindow = pvt_context.Control().MainWindowHandle();
  params.language = pvt_context.Live().Language();

  String path = entry.path;
  path.TrimLeft(L"\\?");
  const bool first = !entry.module.IsLoaded();
  // A path that is too long is only logged; the load is still tried.
  if (first && path.size() > kMaxPathLength) {
    Log(LOG_ERROR, String::Format(L"Updater's file path length exceeds maximum (%d). It is: %d",
                                  static_cast<std::int32_t>(kMaxPathLength), static_cast<std::int32_t>(path.size())));
  }
  const qx::AlertContext context = static_cast<qx::AlertContext>(entry.id);
  try {
    const String publicKey = first ? pvt_context.updaterPublicKey : String();
    if (!entry.module.Load(path, &params, publicKey)) {
      entry.module.Unload();
      PostAlert(qx::updater_load_error(context, entry.path.c_str()));
      SetFailed();
      return false;
    }
    if (first) {
      Log(LOG_INFO, String::Format(L"post-update process(id = %u): start", static_cast<std::uint32_t>(entry.id)));
      // Version 1 is assumed if the call leaves the variable alone. The providers go only to
      // modules of version 3 or higher, and a refusal counts as a load error.
      unsigned version = 1;
      entry.module.GetVersion(&version);
      if (version >= 3 &&
          !entry.module.SetContentProvider(pvt_provider.get(), pvt_provider2.get(), pvt_provider3.get())) {
        PostAlert(qx::updater_load_error(context, entry.path.c_str()));
        SetFailed();
        return false;
      }
    }
  } catch (...) {
    Log(LOG_ERROR, String::Format(L"post-update process(id = %u): got exception during init",
                                  static_cast<std::uint32_t>(entry.id)));
    PostAlert(qx::updater_load_error(context, entry.path.c_str()));
    SetFailed();
    return false;
  }
  if (entry.module.Start()) return true;
  pvt_PostInnerError(entry);
  entry.module.Unload();
  return false;
}

// The texts come from the module itself, so this has to run before Unload. Null texts are posted
// as empty ones.
void ActionRunUpdaters::pvt_PostInnerError(UpdaterEntry& entry) {
  const wchar_t* what = nullptr;
  const wchar_t* message = nullptr;
  entry.module.GetError(&what, &message);
  PostAlert(qx::updater_inner_error(static_cast<qx::AlertContext>(entry.id), entry.path.c_str(), what ? what : L"",
                                message ? message : L""));
}

// False means the module couldn't report its progress, which ends the run; it doesn't mean that
// the module is still busy.
bool ActionRunUpdaters::pvt_CheckProgress(UpdaterEntry& entry) {
  float progress = 0.0f;
  if (entry.module.Progress(&progress)) {
    std::lock_guard lock(pvt_lock);
    pvt_currentProgress = progress;
    return true;
  }
  pvt_PostInnerError(entry);
  entry.state.store(UpdaterEntry::State::Done);
  entry.module.Unload();
  return false;
}

// The return value only tells whether the query worked. Whether the module has ended is in
// finished, and how it ended is in succeeded.
bool ActionRunUpdaters::pvt_CheckFinished(UpdaterEntry& entry, int& finished, int& succeeded, int& flags) {
  if (entry.module.Finished(&finished, &succeeded, &flags)) return true;
  pvt_PostInnerError(entry);
  entry.state.store(UpdaterEntry::State::Done);
  entry.module.Unload();
  return false;
}

// A failed module isn't added to the completed count, and its file keeps its name. A failed save
// of the outcome doesn't hold up the rest.
bool ActionRunUpdaters::pvt_OnUpdaterFailed(UpdaterEntry& entry, int flags) {
  pvt_PostInnerError(entry);
  entry.state.store(UpdaterEntry::State::Done);
  entry.module.Unload();
  if ((flags & (UPDATER_FINISH_VERIFY | UPDATER_FINISH_VERSION_UNKNOWN)) != 0) {
    try {
      pvt_writer.RecordUpdaterOutcome(GetName(), {.checkIntegrity = (flags & UPDATER_FINISH_VERIFY) != 0,
                                                  .versionUnknown = (flags & UPDATER_FINISH_VERSION_UNKNOWN) != 0});
    } catch (const qx::Exception&) {
      // The preferences are as they were.
    }
  }
  if (AsksRestart(flags)) {
    pvt_context.Control().RestartLauncher(true, nullptr);
    return false;
  }
  return true;
}

// The outcome is saved before the completion alert and the renames. If the save fails, the run
// ends with the module's file still under its own name.
bool ActionRunUpdaters::pvt_OnUpdaterCompleted(UpdaterEntry& entry, int flags) {
  if ((flags & (UPDATER_FINISH_VERIFY | UPDATER_FINISH_VERSION_UNKNOWN | UPDATER_FINISH_RESTART)) != 0) {
    try {
      pvt_writer.RecordUpdaterOutcome(GetName(), {.checkIntegrity = (flags & UPDATER_FINISH_VERIFY) != 0,
                                                  .versionUnknown = (flags & UPDATER_FINISH_VERSION_UNKNOWN) != 0,
                                                  .applyUpdates = (flags & UPDATER_FINISH_RESTART) != 0});
    } catch (const qx::Exception& e) {
      // The preferences are back as they were; the file is saved so again.
      try {
        pvt_writer.Save();
      } catch (const qx::Exception&) {
        // The file keeps whatever the failed save left; the error below tells.
      }
      PostAlert(qx::updater_inner_error(static_cast<qx::AlertContext>(entry.id), entry.path.c_str(), e.GetName(),
                                    e.GetDetail().c_str()));
      return false;
    }
  }
  PostAlert(qx::updater_complete_alert(static_cast<qx::AlertContext>(entry.id), entry.path.c_str()));
  entry.state.store(UpdaterEntry::State::Done);
  entry.module.Unload();
  {
    std::lock_guard lock(pvt_lock);
    // Both values change under one lock. With 2 modules and the first at 1.0, progress is 0.5
    // before and after; split up, a reader could see 1.0 or 0.
    pvt_completed += 1;
    pvt_currentProgress = 0;
  }
  // A module that has done its work is not run again; its signature goes with it.
  const String suffix = qx::utils::MakeKillmeName();
  qx::utils::RenameFileSafe(entry.path.c_str(), (entry.path + suffix).c_str());
  const String signature = entry.path + L".sig";
  if (qx::utils::SysPathExists(signature.c_str())) {
    qx::utils::RenameFileSafe(signature.c_str(), (signature + suffix).c_str());
  }
  if (AsksRestart(flags)) {
    pvt_context.Control().RestartLauncher(true, nullptr);
    // True is still returned, but OnRun sees the flag at its next check and leaves without
    // starting another module.
    pvt_stop = true;
  }
  return true;
}
