/*
 * Keeps the window's background activities in a map under two fixed names, so adding under a name
 * replaces what was there. The services make the activity, pvt_Add wraps it in a runner, and the
 * caller gets a raw pointer that is good only until that name is removed or added again. An added
 * activity waits until someone starts its runner; FetchDynamicContent is the one method here that
 * does so itself. Removals all go through pvt_Remove.
 */
#include "Window/LauncherActivities.h"

#include "Activities/Activity.h"
#include "Activities/ActivityRunner.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Window/LauncherWndServices.h"

using qx::String;

namespace {

constexpr const wchar_t* kUpdateActivity = L"ActivityUpdate";
constexpr const wchar_t* kDynamicContentActivity = L"ActivityDynamicContent";

}  // namespace

LauncherActivities::LauncherActivities() = default;

LauncherActivities::~LauncherActivities() = default;

ActivityRunner* LauncherActivities::FindUpdate() const {
  const auto found = m_activities.find(kUpdateActivity);
  return found == m_activities.end() ? nullptr : found->second.get();
}

ActivityRunner* LauncherActivities::pvt_Add(const String& name, std::unique_ptr<Activity> activity) {
  // With no activity to add, the entry already under the name stays as it was.
  if (!activity) return nullptr;
  // A running one under the name must stop before it goes.
  pvt_Remove(name);
  std::unique_ptr<ActivityRunner>& entry = m_activities[name];
  entry = std::make_unique<ActivityRunner>(std::move(activity));
  return entry.get();
}

ActivityRunner* LauncherActivities::AddUpdate() {
  return pvt_Add(kUpdateActivity, LauncherWndServices::Current().CreateUpdateActivity());
}

ActivityRunner* LauncherActivities::AddDynamicContent(const wchar_t* url) {
  return pvt_Add(kDynamicContentActivity, LauncherWndServices::Current().CreateDynamicContentActivity(url));
}

void LauncherActivities::pvt_Remove(const String& name) {
  const auto found = m_activities.find(name);
  if (found == m_activities.end()) return;
  // Out of the map before it stops: the wait may run handlers that look for it.
  std::unique_ptr<ActivityRunner> runner = std::move(found->second);
  // StopAll passes the key inside this very entry as the name, so the name must not be read after
  // the erase.
  m_activities.erase(found);
  runner->Shutdown();
}

void LauncherActivities::RemoveUpdate() { pvt_Remove(kUpdateActivity); }

void LauncherActivities::RemoveDynamicContent() { pvt_Remove(kDynamicContentActivity); }

bool LauncherActivities::IsUpdateRunning() const {
  const ActivityRunner* update = FindUpdate();
  return update != nullptr && update->IsRunning() && !update->IsSuspended();
}

bool LauncherActivities::HasUpdateFailed() const {
  const ActivityRunner* update = FindUpdate();
  return update != nullptr && update->HasFailed();
}

void LauncherActivities::ShutdownUpdate() {
  if (ActivityRunner* update = FindUpdate()) update->Shutdown();
}

void LauncherActivities::StopAll() {
  RemoveUpdate();
  while (!m_activities.empty()) pvt_Remove(m_activities.begin()->first);
}

void LauncherActivities::FetchDynamicContent(const wchar_t* url) {
  // Removed up front, so the old fetch ends even when no new activity can be made; pvt_Add would
  // return before replacing it.
  RemoveDynamicContent();
  ActivityRunner* activity = AddDynamicContent(url);
  if (activity == nullptr) return;
  try {
    activity->Start();
  } catch (const qx::SysException& error) {
    Log(LOG_ERROR, String::Format(L"Cannot fetch the dynamic content: %s: %s", error.GetName(), error.GetDetail()));
    RemoveDynamicContent();
  }
}
