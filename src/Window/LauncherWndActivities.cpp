#include "Actions/Action.h"
#include "Activities/Activity.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Window/LauncherWnd.h"
#include "Window/LauncherWndServices.h"

using qx::String;

namespace {

constexpr const wchar_t* kUpdateActivity = L"ActivityUpdate";
constexpr const wchar_t* kDynamicContentActivity = L"ActivityDynamicContent";

}  // namespace

Activity* QXLauncherWnd::FindUpdateActivity() const {
  const auto found = m_activities.find(kUpdateActivity);
  return found == m_activities.end() ? nullptr : found->second.get();
}

Activity* QXLauncherWnd::AddUpdateActivity() {
  std::unique_ptr<Activity> activity = LauncherWndServices::Current().CreateUpdateActivity();
  if (!activity) return nullptr;
  Activity* added = activity.get();
  // Callers remove an earlier one first; one that is still there goes now.
  m_activities[kUpdateActivity] = std::move(activity);
  return added;
}

Activity* QXLauncherWnd::AddDynamicContentActivity(const wchar_t* url) {
  std::unique_ptr<Activity> activity = LauncherWndServices::Current().CreateDynamicContentActivity(url);
  if (!activity) return nullptr;
  Activity* added = activity.get();
  m_activities[kDynamicContentActivity] = std::move(activity);
  return added;
}

void QXLauncherWnd::pvt_RemoveActivity(const String& name) {
  const auto found = m_activities.find(name);
  if (found == m_activities.end()) return;
  // Out of the map before it stops: the wait may run handlers that look for it.
  std::unique_ptr<Activity> activity = std::move(found->second);
  m_activities.erase(found);
  activity->Shutdown();
}

void QXLauncherWnd::RemoveUpdateActivity() { pvt_RemoveActivity(kUpdateActivity); }

void QXLauncherWnd::RemoveDynamicContentActivity() { pvt_RemoveActivity(kDynamicContentActivity); }

bool QXLauncherWnd::IsUpdateRunning() {
  const Activity* update = FindUpdateActivity();
  return update != nullptr && update->IsRunning() && !update->IsSuspended();
}

void QXLauncherWnd::ShutdownUpdate() {
  if (Activity* update = FindUpdateActivity()) update->Shutdown();
}

void QXLauncherWnd::DeleteUpdate() { RemoveUpdateActivity(); }

void QXLauncherWnd::StopActivities() {
  DeleteUpdate();
  while (!m_activities.empty()) pvt_RemoveActivity(m_activities.begin()->first);
}

void QXLauncherWnd::OnSetDynCont(const wchar_t* url) {
  RemoveDynamicContentActivity();
  Activity* activity = AddDynamicContentActivity(url);
  if (activity == nullptr) return;
  try {
    activity->Start();
  } catch (const qx::SysException& error) {
    Log(LOG_ERROR, String::Format(L"Cannot fetch the dynamic content: %s: %s", error.GetName(), error.GetDetail()));
    RemoveDynamicContentActivity();
  }
}
