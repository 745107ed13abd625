#pragma once
// The address of the launcher's localized page among the program's resources.
#include "Base/qxString.h"

// "res://<launcher file>/htm/altv/html/localized/<page>": the page of the
// language, else the English one (also when the language's page is not among
// the resources). Needs the localized resources loaded.
qx::String LocalizedPageUrl(const wchar_t* launcherFile, const wchar_t* lang);
