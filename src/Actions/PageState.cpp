/*
 * Gives update code a page to report to, whether or not a real one is set, and looks up the texts
 * shown there. Without a page set, Current() returns a shared object that drops every message, so
 * reporting needs no null check.
 */
#include "Actions/PageState.h"

#include <atomic>

#include "Config/qxCurrentLanguage.h"
#include "Config/qxLocalizedResources.h"

namespace {

class SilentPage : public PageState {
 public:
  void SetStatusMsg(const wchar_t*, std::uint32_t, std::int32_t) override {}
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetProgressButton(std::uint32_t, bool) override {}
  void FailedState(const wchar_t*) override {}
  void LaunchButtonState(bool) override {}
  void SetApplicationIcon(std::uint32_t) override {}
  void CloseClientAlert() override {}
  void UpdateContentList() override {}
  void UpdateDisplayRecoveryState() override {}
  void SetDynCont(const wchar_t*) override {}
  void SetDynContHtml(const wchar_t*) override {}
  void CriticalError(const wchar_t*, const wchar_t*, std::int32_t) override {}
  void CriticalBox(const wchar_t*, const wchar_t*, const wchar_t*, std::int32_t) override {}
  void WarningBox(const wchar_t*, const wchar_t*) override {}
};

std::atomic<PageState*> g_page{nullptr};

}  // namespace

PageState& PageState::Current() {
  static SilentPage silent;
  // One load serves both the test and the return, so a concurrent SetCurrent(nullptr) cannot slip
  // a null in between.
  PageState* page = g_page.load();
  return page != nullptr ? *page : silent;
}

void PageState::SetCurrent(PageState* page) { g_page.store(page); }

// The language is read again on each call, so a change of language shows in the next text fetched.
qx::String ActionText(const wchar_t* id) {
  const qx::String lang = qx::utils::GetCurrentLanguage();
  return qx::utils::LocalizedResources::Instance().GetText(id, lang.c_str(), L"en");
}
