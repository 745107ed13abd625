#pragma once
// The main window's activities: at most one per type name ("ActivityUpdate",
// "ActivityDynamicContent"), each with the runner that owns its thread. Made
// through the window's services; stopped and deleted here. UI thread only.
#include <cstddef>
#include <map>
#include <memory>

#include "Base/qxString.h"

class Activity;
class ActivityRunner;

class LauncherActivities {
 public:
  LauncherActivities();
  // Each runner left shuts its activity down as it goes.
  ~LauncherActivities();
  LauncherActivities(const LauncherActivities&) = delete;
  LauncherActivities& operator=(const LauncherActivities&) = delete;

  ActivityRunner* FindUpdate() const;
  // A new, not started update activity (null when none can be made); one already
  // under the name is shut down and deleted first.
  ActivityRunner* AddUpdate();
  void RemoveUpdate();
  ActivityRunner* AddDynamicContent(const wchar_t* url);
  void RemoveDynamicContent();
  // The update activity exists, runs and is not suspended.
  bool IsUpdateRunning() const;
  // The update activity's last run ended by itself in a failure.
  bool HasUpdateFailed() const;
  // Stops the update activity; it stays.
  void ShutdownUpdate();
  // Deletes the update, then every other activity in name order.
  void StopAll();
  std::size_t Count() const { return m_activities.size(); }

  // Replaces a fetch of the dynamic content under way by one of the address and
  // starts it; a fetch that cannot start is logged and removed.
  void FetchDynamicContent(const wchar_t* url);

 private:
  ActivityRunner* pvt_Add(const qx::String& name, std::unique_ptr<Activity> activity);
  void pvt_Remove(const qx::String& name);

  // Activities by name; each runner joins its thread before its activity goes.
  std::map<qx::String, std::unique_ptr<ActivityRunner>> m_activities;
};
