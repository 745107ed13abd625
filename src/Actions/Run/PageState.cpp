/*
 * Looks up localized texts by id in the current language and builds the failed-save message, with
 * the file path wrapped for a dialog.
 */
#include "Actions/Run/PageState.h"

#include "Base/qxTextHelpers.h"
#include "Config/qxCurrentLanguage.h"
#include "Config/qxLocalizedResources.h"

qx::String ActionText(const wchar_t* id) {
  const qx::String lang = qx::utils::GetCurrentLanguage();
  return qx::utils::LocalizedResources::Instance().GetText(id, lang.c_str(), L"en");
}

qx::String SaveFailedText(const wchar_t* file) {
  return qx::String::Format(ActionText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(), qx::String(qx::utils::WrapDialogPath(file)));
}
