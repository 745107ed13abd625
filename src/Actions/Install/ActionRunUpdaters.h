#pragma once
// Runs the updater modules of one game part, one at a time in the order they
// were registered. The install worker creates it with the part's name and the
// run's context (the working folder, the modules' signing key, the live settings
// its content providers answer the modules from, the writer of their changes),
// registers the module files it found, and drives it with Run until it finishes.
#include <map>
#include <memory>

#include "Actions/Run/Action.h"
#include "Actions/Run/PreferencesWriter.h"
#include "Actions/Run/UpdateContext.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"

class ActionRunUpdaters : public Action {
 public:
  ActionRunUpdaters(const qx::String& partName, const UpdateContext& context);
  ~ActionRunUpdaters() override;

  // The id of the module at path; registering a path twice gives the same id.
  int AddUpdater(const qx::String& path);
  void RemoveUpdater(int id);
  void RemoveAllUpdaters();

  // (progress of the running module + completed modules) / registered modules.
  double GetProgress() override;
  void OnRun() override;

  // What the modules are handed to read the game's chains and change a few
  // settings: one object per provider generation, owned by the runner
  // (ActionRunUpdatersProviders.h).
  class ContentProvider;
  class ContentProvider2;
  class ContentProvider3;

 private:
  struct UpdaterEntry;

  bool pvt_LoadUpdater(UpdaterEntry& entry);
  bool pvt_CheckProgress(UpdaterEntry& entry);
  bool pvt_CheckFinished(UpdaterEntry& entry, int& finished, int& succeeded, int& flags);
  bool pvt_OnUpdaterFailed(UpdaterEntry& entry, int flags);
  bool pvt_OnUpdaterCompleted(UpdaterEntry& entry, int flags);
  void pvt_PostInnerError(UpdaterEntry& entry);
  // Records the first supported chain with that target as the preferred one and
  // saves the preferences; false (and an error in the log) when there is none.
  static bool SetDesiredChain(const PreferencesWriter& writer, const qx::String& target);
  // Stores an auto-update type of 0 to 3 given as decimal text and saves; false
  // for anything else or a failed save, which leaves the preferences as they were.
  static bool SetAutoUpdate(const PreferencesWriter& writer, const qx::String& text);

  const UpdateContext pvt_context;
  const PreferencesWriter pvt_writer;

  std::map<qx::String, UpdaterEntry*> pvt_byPath;
  std::map<int, std::unique_ptr<UpdaterEntry>> pvt_byId;  // the run order
  int pvt_nextId = 0;
  qx::utils::CriticalSection pvt_lock;  // registered, completed, current progress
  float pvt_registered = 0;
  float pvt_completed = 0;
  // Set once a completed module asked for a restart: nothing runs any more.
  bool pvt_stop = false;
  float pvt_currentProgress = 0;
  std::unique_ptr<ContentProvider> pvt_provider;
  std::unique_ptr<ContentProvider2> pvt_provider2;
  std::unique_ptr<ContentProvider3> pvt_provider3;
};
