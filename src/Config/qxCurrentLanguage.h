#pragma once
// The user-interface language that text lookups use. The preferences install a
// source that reads their "lang" setting under the preferences lock; until one
// is installed the language is the fallback "en".
#include <functional>

#include "Base/qxString.h"

namespace qx::utils {

String GetCurrentLanguage();

// An empty source restores the fallback. Install it before worker threads start.
void SetCurrentLanguageSource(std::function<String()> source);

}  // namespace qx::utils
