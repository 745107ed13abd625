// Reading the preferences file under the cross-process file lock, loading it, and
// settling the interface language.
#include <algorithm>
#include <set>

#include "Base/qxAlert.h"
#include "Base/qxHResult.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxInfoFileLock.h"
#include "Config/qxLauncherInfo.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"
#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/Locale.h"

namespace qx::utils {
namespace {

// Marks a language or a part version as not set; the code below treats such a language like an
// empty one.
constexpr const wchar_t* kUnknown = L"unknown";

void SetError(String* error, const String& text) {
  if (error) *error = text;
}

// The Win32 code is turned into an HRESULT first, because that is the form the formatter is given.
String ErrorTextOf(std::uint32_t code) {
  return FormatErrorText(L"", static_cast<std::uint32_t>(HResultFromWin32(code)));
}

}  // namespace

// Gives 1 only when the file could be opened or read, and leaves the text empty on every failure.
// The path check separates three cases: nothing there, a folder, and a file, whose size decides
// how it is tried.
std::int32_t LauncherInfo::ReadFile(const String& path, String& text, std::int32_t* found, String* error) {
  text.clear();
  if (found) *found = 0;
  if (error) error->clear();
  try {
    const InfoFileLock lock;
    bool isFolder = false;
    std::uint64_t size = 0;
    if (!SysPathExists(path, &isFolder, &size)) {
      SetError(error, L"Path not found");
      return 0;
    }
    // Something is there: a start-up must not go on with the defaults and then
    // fail to save over it.
    if (found) *found = 1;
    if (isFolder) {
      SetError(error, L"Expected path exists but not a file");
      return 0;
    }
    if (size != 0) {
      try {
        ReadTextFile(path, &text);
        return 1;
      } catch (const SysException& e) {
        SetError(error, ErrorTextOf(e.GetCode()));
      } catch (...) {
        SetError(error, L"Unexpected exception during file reading");
      }
      // Drops whatever a failed read may have left, so 0 never comes with half a file.
      text.clear();
      return 0;
    }
    // An empty file still has to be readable.
    const platform::File file =
        platform::File::Open(path, platform::File::Access::Read, platform::File::Disposition::OpenExisting);
    if (!file) {
      SetError(error, ErrorTextOf(platform::GetLastError()));
      return 0;
    }
    return 1;
  } catch (...) {
    SetError(error, L"Unexpected exception during file reading");
    return 0;
  }
}

std::int32_t LauncherInfo::Load(const String& path) {
  String text;
  // With both outputs null, a missing file and an unreadable one look the same here; a caller that
  // must tell them apart uses ReadFile.
  if (ReadFile(path, text, nullptr, nullptr) == 0) return 0;
  return LoadFromData(path, text);
}

bool LauncherInfo::IsListedLang(const wchar_t* code) const {
  // A null or empty code never counts as listed, even if the list held an empty entry.
  if (!code || !*code) return false;
  return std::find(pvt_supportedLangs.begin(), pvt_supportedLangs.end(), String(code)) != pvt_supportedLangs.end();
}

// Works in three steps: drop the languages without resources, keep the current language if it is
// still listed, otherwise choose a new one. The lock is taken for short stretches, so other
// holders can change the settings in between.
void LauncherInfo::FilterLangs(const String& path) {
  const LocalizedResources& resources = LocalizedResources::Instance();
  Log(LOG_INFO, L"Update localizations...");

  String first;
  {
    auto lock = LauncherInfoSingle::GetLocked();
    // A set names each unknown code once in the warning, however often the list repeats it.
    std::set<String> unknown;
    for (auto it = pvt_supportedLangs.begin(); it != pvt_supportedLangs.end();) {
      if (resources.HasLanguage(*it)) {
        ++it;
      } else {
        unknown.insert(*it);
        // Erasing returns the next position, so only the other branch advances the iterator.
        it = pvt_supportedLangs.erase(it);
      }
    }
    if (!unknown.empty()) {
      String names;
      // The first name gets no separator: "xx" and "yy" give "xx, yy".
      for (const String& code : unknown) names += (names.empty() ? L"" : L", ") + code;
      Log(LOG_WARNING, String::Format(L"Value(s) '%s' in tag /info/supported_content_langs of %s unknown", names, path));
    }
    // With nothing left, every language that has resources becomes supported. The variable first
    // then stays empty, which sends the choice below to the user's locale.
    if (pvt_supportedLangs.empty()) {
      for (const String& code : resources.GetLanguageCodes()) pvt_supportedLangs.push_back(code);
    } else {
      first = pvt_supportedLangs.front();
    }
  }

  String lang;
  {
    auto lock = LauncherInfoSingle::GetLocked();
    lang = pvt_lang;
    // Leaving here also keeps the recorded part versions, so nothing is fetched again when the
    // language does not change.
    if (!lang.empty() && lang != kUnknown && IsListedLang(lang)) return;
  }
  if (!lang.empty() && lang != kUnknown) {
    Log(LOG_WARNING, String::Format(L"Value '%s' of content_lang is not found in supported langs", lang));
  }

  // The first supported language of the file wins over the user's locale, which is asked only when
  // the file left no usable list.
  String chosen = first;
  if (chosen.empty()) {
    const platform::UserLocale locale = platform::GetUserLocale();
    const String language = locale.language ? String(*locale.language) : String(L"en");
    const String country = locale.country ? String::Format(L"%s-%s", language, *locale.country) : language;
    const LocalizedResources::Language* found = nullptr;
    // For the language "pt" and the country "BR" this tries "pt", then "pt-BR", then "en", and
    // stops at the first match.
    for (const String& candidate : {language, country, String(L"en")}) {
      found = resources.FindSubLanguage(candidate);
      if (found) break;
    }
    // Reached only when not even "en" has resources, so no language can be offered.
    if (!found) QX_THROW_USR(L"Inner error!");
    chosen = found->code;
    auto lock = LauncherInfoSingle::GetLocked();
    // Removing the code before adding it at the front keeps it in the list once and makes it the
    // first choice of later runs over this list.
    pvt_supportedLangs.remove(chosen);
    pvt_supportedLangs.push_front(chosen);
  }

  const Content::StringList parts = Content::GetLangDependentParts();
  // The language and the part versions change under one lock, so nobody holding it sees the new
  // language with the old versions.
  auto lock = LauncherInfoSingle::GetLocked();
  pvt_lang = chosen;
  // Language-dependent parts are fetched again in the new language.
  for (const String& part : parts) SetValue(part, kUnknown);
}

bool LauncherInfo::LockedRename(const wchar_t* source, const wchar_t* destination,
                                const SYS_FILE_CALLBACK& callback) {
  const InfoFileLock lock;
  return SysRenameFile(source, destination, callback);
}

void RenameInfoFileSafe(const String& path) {
  try {
    // The same path is given as source and destination, so a success leaves the file under its
    // name.
    RetryFileOperation(path, path, &LauncherInfo::LockedRename, L"rename safe: rename:");
  } catch (const SysException&) {
    // The start-up goes on with the file as it is.
  }
}

// A failed copy is only logged, and the caller goes on.
void KeepUnreadableInfoFile(const String& path) {
  const String kept = path + L".bad";
  try {
    const InfoFileLock lock;
    SysCopyFile(path, kept, nullptr);
    Log(LOG_WARNING, String::Format(L"Unreadable configuration file '%s' kept as '%s'", path, kept));
  } catch (const Exception& e) {
    Log(LOG_ERROR, String::Format(L"Cannot keep unreadable configuration file '%s' as '%s': %s", path, kept,
                                  e.GetDetail()));
  }
}

}  // namespace qx::utils
