#include "Window/LauncherPage.h"

#include "Base/qxResources.h"
#include "Config/qxLocalizedResources.h"

namespace {

constexpr const wchar_t* kProductFolder = L"altv";
constexpr const wchar_t* kFallbackLanguage = L"en";

// A null name counts as a missing page, so both cases take the same fallback.
bool HasPage(const wchar_t* page) {
  return page != nullptr &&
         qx::utils::FindResource(L"htm", qx::String::Format(L"%s/html/localized/%s", kProductFolder, page)).has_value();
}

}  // namespace

qx::String LocalizedPageUrl(const wchar_t* launcherFile, const wchar_t* lang) {
  const qx::utils::LocalizedResources& texts = qx::utils::LocalizedResources::Instance();
  const wchar_t* page = texts.GetHtml(lang, kFallbackLanguage);
  // Languages without a page of their own show the English one.
  if (!HasPage(page)) page = texts.GetHtml(kFallbackLanguage, kFallbackLanguage);
  // With no page name even for the fallback language, the address ends after "localized/".
  return qx::String::Format(L"res://%s/htm/%s/html/localized/%s", launcherFile, kProductFolder, page ? page : L"");
}
