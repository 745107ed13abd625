/*
 * Builds, recognises and validates the option words for integrity checks of game parts. A word is
 * cut at its underscores and judged by the number of pieces and the fixed words among them. The
 * two public validators share Validate and differ only in the splitter and message they hand it;
 * it then looks the part up in the locked preferences. Aliases are applied to the plain form, not
 * to the started form.
 */
#include "Config/qxIntegrityOptions.h"

#include <algorithm>

#include "Config/qxLauncherInfoSingle.h"

namespace qx {
namespace utils {
namespace {

constexpr const wchar_t* kIntegrity = L"integrity";

struct Alias {
  const wchar_t* word;
  const wchar_t* part;
};

constexpr Alias kAliases[] = {
    {L"integrity_default_client", L"client"},
    {L"force_integrity_default_client", L"client"},
    {L"integrity_additional_client", L"hdcontent"},
    {L"force_integrity_additional_client", L"hdcontent"},
};

// Starts with one empty piece so that back() is valid from the first character. The count is one
// more than the underscores: "integrity__started" gives "integrity", an empty piece and "started".
std::vector<String> SplitAtUnderscores(const String& word) {
  std::vector<String> pieces(1);
  for (wchar_t c : word) {
    if (c == L'_') {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

bool Contains(const Content::StringList& names, const String& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The lock is held until return because content is a reference into the preferences. The checks
// run from general to specific and stop at the first failure, whose message is left in error.
// notOption must be a format that takes the word as its one argument.
bool Validate(const String& word, String& error, bool checkChains,
              bool (*split)(const String&, std::vector<String>&), const wchar_t* notOption) {
  auto prefs = LauncherInfoSingle::GetLocked();
  error.clear();
  std::vector<String> pieces;
  if (!split(word, pieces)) {
    error = String::Format(notOption, word);
    return false;
  }
  // Index 1 exists because both splitters succeed only with two or three pieces.
  const String& part = pieces[1];
  const Content& content = prefs->GetChainsConfig();
  if (!Contains(content.GetAllParts(), part)) {
    error = String::Format(L"'%s' is not declarated as a part name", part);
    return false;
  }
  // Without checkChains a declared part passes even if the supported chains do not use it.
  if (checkChains) {
    if (!Contains(content.GetKeptParts(), part)) {
      error = String::Format(L"'%s' is not found in available chains", part);
      return false;
    }
    if (!content.IsIntegrityPartInSupportedChains(part)) {
      error = String::Format(L"'%s' is not an integrity supported part name", part);
      return false;
    }
  }
  return true;
}

}  // namespace

String IntegrityOptionName(const String& part) { return String::Format(L"integrity_%s", part); }

String IntegrityStartedOptionName(const String& part) { return String::Format(L"integrity_%s_started", part); }

void MapIntegrityOptionAlias(String& word) {
  for (const Alias& alias : kAliases) {
    if (word == alias.word) {
      word = IntegrityOptionName(alias.part);
      return;
    }
  }
}

bool SplitIntegrityOption(const String& word, std::vector<String>& pieces) {
  // Mapping has to come before splitting: "integrity_default_client" has three pieces and would be
  // refused, but becomes "integrity_client", which has two.
  String mapped = word;
  MapIntegrityOptionAlias(mapped);
  pieces = SplitAtUnderscores(mapped);
  // The exact count means a part name cannot contain an underscore: "integrity_a_b" has three
  // pieces and is not an option.
  return pieces.size() == 2 && pieces[0] == kIntegrity;
}

bool SplitIntegrityStartedOption(const String& word, std::vector<String>& pieces) {
  pieces = SplitAtUnderscores(word);
  return pieces.size() == 3 && pieces[0] == kIntegrity && pieces[2] == L"started";
}

bool IsIntegrityOption(const String& word) {
  std::vector<String> pieces;
  return SplitIntegrityOption(word, pieces);
}

bool IsIntegrityStartedOption(const String& word) {
  std::vector<String> pieces;
  return SplitIntegrityStartedOption(word, pieces);
}

bool ValidateIntegrityOption(const String& word, String& error, bool checkChains) {
  return Validate(word, error, checkChains, &SplitIntegrityOption, L"'%s' is not an integrity option");
}

bool ValidateIntegrityStartedOption(const String& word, String& error, bool checkChains) {
  return Validate(word, error, checkChains, &SplitIntegrityStartedOption, L"'%s' is not an integrity started option");
}

// The temporary lock lives until the end of the full expression, so the other overload runs
// entirely under it.
bool IsIntegrityRecoveryShown() { return IsIntegrityRecoveryShown(*LauncherInfoSingle::GetLocked()); }

bool IsIntegrityRecoveryShown(const LauncherInfo& preferences) {
  return Content::HasIntegrityPart(preferences) && preferences.GetDisplayRecovery() == DISPLAY_RECOVERY_SHOWN;
}

}  // namespace utils
}  // namespace qx
