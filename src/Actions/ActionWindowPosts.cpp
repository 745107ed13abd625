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

std::atomic<ActionWindowPosts*> g_posts{nullptr};

}  // namespace

void ActionWindowPosts::SetProgressButton(std::uint32_t, bool) {}

void ActionWindowPosts::FailedState(const wchar_t* text) {
  constexpr std::uint32_t kStatusError = 4;
  constexpr std::uint32_t kButtonRetry = 4;
  constexpr std::uint32_t kFailedIcon = 133;
  SetStatusMsg(text, kStatusError, 0);
  SetProgressBar(0, L"", L"");
  SetProgressButton(kButtonRetry, false);
  SetApplicationIcon(kFailedIcon);
}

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
