#pragma once
// The interface language settled at start-up: the supported languages narrowed to
// those the localized resources hold, and a lang that is unset, "unknown" or not
// among them replaced by the first supported language, or else by the user's
// locale. Each step takes the preferences lock for itself.
#include "Config/qxLauncherInfo.h"

namespace qx::utils {

class LanguageSettler {
 public:
  explicit LanguageSettler(LauncherInfo& info) : pvt_info(info) {}

  // The path is quoted in messages only. Throws qx::UsrException "Inner error!" when
  // the resources know neither the user's language nor "en".
  void Settle(const String& path);

 private:
  // Drops the codes the resources do not hold (with a warning); fills an empty list
  // with every code of the resources. The first listed code, or empty when the list was filled.
  String pvt_FilterSupported(const String& path);
  // Whether lang must be replaced; warns about a lang that is set but not listed.
  bool pvt_NeedsNewLang();
  // The resources' language for the user's locale, moved to the front of the list.
  String pvt_LangOfLocale();
  void pvt_Apply(const String& lang);

  LauncherInfo& pvt_info;
};

}  // namespace qx::utils
