/*
 * Keeps the activities in a map, at most one runner per name, and starts and stops them. Adding
 * and removing go through pvt_AddActivity and pvt_RemoveActivity, so a runner is shut down before
 * it is destroyed. Callers get bare pointers that stay valid only until the entry is removed or
 * replaced.
 */
#include "Actions/Action.h"
#include "Activities/Activity.h"
#include "Activities/ActivityRunner.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Window/LauncherWnd.h"
#include "Window/LauncherWndServices.h"

using qx::String;

namespace {

constexpr const wchar_t* kUpdateActivity = L"ActivityUpdate";
constexpr const wchar_t* kDynamicContentActivity = L"ActivityDynamicContent";

}  // namespace

ActivityRunner* QXLauncherWnd::FindUpdateActivity() const {
  const auto found = m_activities.find(kUpdateActivity);
  return found == m_activities.end() ? nullptr : found->second.get();
}

// A null activity changes nothing: the runner already under the name stays.
ActivityRunner* QXLauncherWnd::pvt_AddActivity(const String& name, std::unique_ptr<Activity> activity) {
  if (!activity) return nullptr;
  // A running one under the name must stop before it goes.
  pvt_RemoveActivity(name);
  std::unique_ptr<ActivityRunner>& entry = m_activities[name];
  entry = std::make_unique<ActivityRunner>(std::move(activity));
  return entry.get();
}

ActivityRunner* QXLauncherWnd::AddUpdateActivity() {
  return pvt_AddActivity(kUpdateActivity, LauncherWndServices::Current().CreateUpdateActivity());
}

ActivityRunner* QXLauncherWnd::AddDynamicContentActivity(const wchar_t* url) {
  return pvt_AddActivity(kDynamicContentActivity, LauncherWndServices::Current().CreateDynamicContentActivity(url));
}

// name may refer to the map's own key, as in StopActivities, so it must not be read after the
// erase.
void QXLauncherWnd::pvt_RemoveActivity(const String& name) {
  const auto found = m_activities.find(name);
  if (found == m_activities.end()) return;
  // Out of the map before it stops: the wait may run handlers that look for it.
  std::unique_ptr<ActivityRunner> runner = std::move(found->second);
  m_activities.erase(found);
  runner->Shutdown();
}

void QXLauncherWnd::RemoveUpdateActivity() { pvt_RemoveActivity(kUpdateActivity); }

void QXLauncherWnd::RemoveDynamicContentActivity() { pvt_RemoveActivity(kDynamicContentActivity); }

bool QXLauncherWnd::IsUpdateRunning() {
  const ActivityRunner* update = FindUpdateActivity();
  return update != nullptr && update->IsRunning() && !update->IsSuspended();
}

void QXLauncherWnd::ShutdownUpdate() {
  if (ActivityRunner* update = FindUpdateActivity()) update->Shutdown();
}

void QXLauncherWnd::DeleteUpdate() { RemoveUpdateActivity(); }

// Each pass takes begin() afresh, because a handler run during a shutdown may change the map.
void QXLauncherWnd::StopActivities() {
  DeleteUpdate();
  while (!m_activities.empty()) pvt_RemoveActivity(m_activities.begin()->first);
}

void QXLauncherWnd::OnSetDynCont(const wchar_t* url) {
  RemoveDynamicContentActivity();
  ActivityRunner* activity = AddDynamicContentActivity(url);
  if (activity == nullptr) return;
  try {
    activity->Start();
  } catch (const qx::SysException& error) {
    Log(LOG_ERROR, String::Format(L"Cannot fetch the dynamic content: %s: %s", error.GetName(), error.GetDetail()));
    // A runner that failed to start is taken out again, so the map does not keep one that never
    // ran.
    RemoveDynamicContentActivity();
  }
}
