/*
 * Keeps one process-wide pointer to the installed posts and hands out either that object or a
 * silent one, so an action can post without testing for null. ActionText is separate and looks an
 * id up in the current language.
 */
#include "Actions/ActionWindowPosts.h"

#include <atomic>

#include "Config/qxCurrentLanguage.h"
#include "Config/qxLocalizedResources.h"

namespace {

class SilentPosts : public ActionWindowPosts {
 public:
  void SetStatusMsg(const wchar_t*, std::uint32_t, std::int32_t) override {}
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetApplicationIcon(std::uint32_t) override {}
  void CriticalError(const wchar_t*, const wchar_t*, std::int32_t) override {}
  void SetDynCont(const wchar_t*) override {}
  void RestartRetryTimer() override {}
  void ModifyShutdownTimer(std::uint32_t) override {}
};

// Not owned: SetCurrent deletes nothing, and a reference already taken from Current still leads to
// the previous object.
std::atomic<ActionWindowPosts*> g_posts{nullptr};

}  // namespace

ActionWindowPosts& ActionWindowPosts::Current() {
  static SilentPosts silent;
  ActionWindowPosts* posts = g_posts.load();
  return posts != nullptr ? *posts : silent;
}

void ActionWindowPosts::SetCurrent(ActionWindowPosts* posts) { g_posts.store(posts); }

qx::String ActionText(const wchar_t* id) {
  const qx::String lang = qx::utils::GetCurrentLanguage();
  return qx::utils::LocalizedResources::Instance().GetText(id, lang.c_str(), L"en");
}
