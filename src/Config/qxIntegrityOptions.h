#pragma once
// The option words that request the integrity check of a game part
// ("integrity_<part>") or record that it began ("integrity_<part>_started"),
// with the older aliases of the first form.
#include <vector>

#include "Base/qxString.h"

namespace qx::utils {

class LauncherInfo;

String IntegrityOptionName(const String& part);
String IntegrityStartedOptionName(const String& part);
// Rewrites an alias ("integrity_default_client", ...) into its integrity option.
void MapIntegrityOptionAlias(String& word);
// The pieces of the word split at every "_" (empty pieces kept); the part name is
// the second. The first form applies the aliases to a copy first.
bool SplitIntegrityOption(const String& word, std::vector<String>& pieces);
bool SplitIntegrityStartedOption(const String& word, std::vector<String>& pieces);
bool IsIntegrityOption(const String& word);
bool IsIntegrityStartedOption(const String& word);
// Whether the word names a declared part (and, with the chain check, a part of
// the supported chains that carries the integrity flag). The error text is
// emptied first and says what failed. Takes the preferences lock.
bool ValidateIntegrityOption(const String& word, String& error, bool checkChains);
bool ValidateIntegrityStartedOption(const String& word, String& error, bool checkChains);
// The page may offer the integrity recovery: some kept part has the integrity
// flag and display_recovery is 1. The first form takes the process's preferences
// under their lock.
bool IsIntegrityRecoveryShown();
bool IsIntegrityRecoveryShown(const LauncherInfo& preferences);

}  // namespace qx::utils
