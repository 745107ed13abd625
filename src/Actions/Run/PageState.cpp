#include "Actions/Run/PageState.h"

#include <atomic>

#include "Base/qxTextHelpers.h"
#include "Config/qxCurrentLanguage.h"
#include "Config/qxLocalizedResources.h"

namespace {

std::atomic<PageState*> g_page{nullptr};

}  // namespace

PageState& PageState::Current() {
  static SilentPage silent;
  PageState* page = g_page.load();
  return page != nullptr ? *page : silent;
}

void PageState::SetCurrent(PageState* page) { g_page.store(page); }

qx::String ActionText(const wchar_t* id) {
  const qx::String lang = qx::utils::GetCurrentLanguage();
  return qx::utils::LocalizedResources::Instance().GetText(id, lang.c_str(), L"en");
}

qx::String SaveFailedText(const wchar_t* file) {
  return qx::String::Format(ActionText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(), qx::String(qx::utils::WrapDialogPath(file)));
}
