/*
 * Loads an updater module from a signed file and calls it through function pointers looked up by
 * name. Load works in a fixed order: signature, library, version, entries, language, updater
 * object; each stage needs the one before it. The version found there decides which pointers are
 * filled, and Progress, Finished and SetContentProvider later pick their entry by the version or
 * by the pointer that is set. These calls return false until pvt_loaded is set. Unload undoes it
 * all, also after a Load that failed half way.
 */
#include "Actions/Install/UpdaterModule.h"

#include <cwctype>
#include <vector>

#include "Base/qxCodeSignature.h"
#include "Base/qxLog.h"

using qx::String;

namespace {

// Load refuses a module outside this range. A new version also needs its case in
// pvt_ResolveVersionEntries, whose default branch takes what is left as 5 or 6.
constexpr unsigned kLowestVersion = 1;
constexpr unsigned kHighestVersion = 6;

// The whole content of an open file; false when it cannot be read.
bool ReadAll(qx::platform::File& file, std::vector<unsigned char>& bytes) {
  bytes.clear();
  unsigned char chunk[65536];
  for (;;) {
    std::size_t read = 0;
    if (!file.Read(chunk, sizeof chunk, &read)) return false;
    // A successful read of zero bytes marks the end of the file.
    if (read == 0) return true;
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
}

// A zero-terminated copy that lives as long as the record it belongs to.
struct WideCopy {
  explicit WideCopy(const std::wstring& text) : buffer(text.begin(), text.end()) { buffer.push_back(L'\0'); }
  // The terminator is not counted: "en" has a buffer of 3 and a length of 2.
  int Length() const { return static_cast<int>(buffer.size() - 1); }
  std::vector<wchar_t> buffer;
};

}  // namespace

const wchar_t* UpdaterModule::BuiltInLanguages() {
  return L"bg;cs;da;de;el;en;es;es_AR;et;fi;fil;fr;hr;hu;id;it;ja;ko;lt;lv;ms;nl;no;pl;pt;pt_BR;ro;ru;sr;sv;th;tr;"
         L"vi;zh_CN;zh_SG;zh_TW";
}

bool UpdaterModule::pvt_LoadVerified(const String& path, const String& publicKey) {
  // One read of the file is both checked and loaded, so nothing can be swapped in between.
  qx::platform::File file =
      qx::platform::File::Open(path, qx::platform::File::Access::Read, qx::platform::File::Disposition::OpenExisting);
  std::vector<unsigned char> image;
  if (!file || !ReadAll(file, image)) {
    Log(LOG_ERROR, String::Format(L"Cannot read updater module %s", path));
    return false;
  }
  qx::platform::File signatureFile = qx::platform::File::Open(path + L".sig", qx::platform::File::Access::Read,
                                                              qx::platform::File::Disposition::OpenExisting);
  std::vector<unsigned char> signature;
  // The result is not looked at: without a signature file the bytes stay empty, and the check
  // below decides.
  if (signatureFile) ReadAll(signatureFile, signature);
  const std::string key = publicKey.ToUtf8();
  if (!qx::utils::VerifyCodeSignature(image.data(), image.size(), signature, key)) {
    Log(LOG_ERROR, String::Format(L"Updater module %s has no valid signature of the publisher", path));
    return false;
  }
  // The library is made from the bytes just checked; reading the path again here would undo that
  // link.
  pvt_library = qx::platform::DynamicLibrary::LoadImage(image.data(), image.size(), path);
  if (!pvt_library.IsLoaded()) {
    Log(LOG_ERROR, String::Format(L"Cannot load updater module %s: %s", path, pvt_library.ErrorText()));
    return false;
  }
  // Handed over only on success, to be held until Unload closes it.
  pvt_file = std::move(file);
  return true;
}

bool UpdaterModule::Load(const String& path, UPDATER_PARAMS* params, const String& publicKey) {
  // A second call changes nothing, not even the params' language; call Unload first to load
  // another module.
  if (pvt_loaded) return true;
  if (!pvt_LoadVerified(path, publicKey)) return false;

  pvt_Updater_Version = pvt_Resolve<Updater_Version_Fn>("Updater_Version");
  // A module without this entry keeps the default version 1. One that has it but returns 0 is
  // refused.
  if (pvt_Updater_Version && pvt_Updater_Version(&pvt_version) == 0) return false;
  if (!pvt_ResolveCommonEntries()) return false;
  if (pvt_version < kLowestVersion || pvt_version > kHighestVersion) return false;
  if (!pvt_ResolveVersionEntries()) return false;

  String languages;
  if (!pvt_Languages(languages)) return false;
  // Must come before the updater object is made, as the module receives its language through these
  // params.
  params->language = ChooseLanguage(languages, params->language);

  pvt_Updater_Error = pvt_Resolve<Updater_Error_Fn>("Updater_Error");
  if (!pvt_Updater_Error) return false;
  pvt_updater = pvt_CreateUpdater(*params);
  if (!pvt_updater) return false;
  // Set last, so that the public calls, which test it, do not reach entries that are still null.
  pvt_loaded = true;
  return true;
}

bool UpdaterModule::pvt_ResolveCommonEntries() {
  pvt_Create_Updater = pvt_Resolve<Create_Updater_Fn>("Create_Updater");
  pvt_Release_Updater = pvt_Resolve<Release_Updater_Fn>("Release_Updater");
  pvt_Updater_Start = pvt_Resolve<Updater_Start_Fn>("Updater_Start");
  pvt_Updater_Stop = pvt_Resolve<Updater_Stop_Fn>("Updater_Stop");
  return pvt_Create_Updater && pvt_Release_Updater && pvt_Updater_Start && pvt_Updater_Stop;
}

bool UpdaterModule::pvt_ResolveVersionEntries() {
  switch (pvt_version) {
    case 1:
      pvt_Updater_Progress = pvt_Resolve<Updater_Progress_Fn>("Updater_Progress");
      pvt_Updater_Finished = pvt_Resolve<Updater_Finished_Fn>("Updater_Finished");
      return pvt_Updater_Progress && pvt_Updater_Finished;
    case 2:
    case 3:
      pvt_Updater_Progress = pvt_Resolve<Updater_Progress_Fn>("Updater_Progress");
      pvt_Updater_Finished_2 = pvt_Resolve<Updater_Finished_2_Fn>("Updater_Finished_2");
      if (!pvt_Updater_Progress || !pvt_Updater_Finished_2) return false;
      if (pvt_version == 2) return true;
      pvt_Updater_Content2 = pvt_Resolve<Updater_Content2_Fn>("Updater_Content2");
      // Version 3 may offer either content entry. The older one is looked up only when the newer
      // is missing, so just one of the two pointers gets set.
      if (!pvt_Updater_Content2) pvt_Updater_Content = pvt_Resolve<Updater_Content_Fn>("Updater_Content");
      return pvt_Updater_Content2 || pvt_Updater_Content;
    case 4:
      pvt_Updater_Progress = pvt_Resolve<Updater_Progress_Fn>("Updater_Progress");
      pvt_Updater_Finished_2 = pvt_Resolve<Updater_Finished_2_Fn>("Updater_Finished_2");
      pvt_Create_Updater_Compatible = pvt_Resolve<Create_Updater_Compatible_Fn>("Create_Updater_Compatible");
      pvt_Updater_Content2 = pvt_Resolve<Updater_Content2_Fn>("Updater_Content2");
      return pvt_Updater_Progress && pvt_Updater_Finished_2 && pvt_Create_Updater_Compatible && pvt_Updater_Content2;
    default:  // 5 and 6
      if (pvt_version == 5) {
        pvt_Updater_Progress = pvt_Resolve<Updater_Progress_Fn>("Updater_Progress");
      } else {
        pvt_Updater_Progress_2 = pvt_Resolve<Updater_Progress_2_Fn>("Updater_Progress_2");
      }
      pvt_Updater_Finished_2 = pvt_Resolve<Updater_Finished_2_Fn>("Updater_Finished_2");
      pvt_Create_Updater_Compatible = pvt_Resolve<Create_Updater_Compatible_Fn>("Create_Updater_Compatible");
      pvt_Updater_Content3 = pvt_Resolve<Updater_Content3_Fn>("Updater_Content3");
      // The branch above looked up one progress entry according to the version, so the "or" asks
      // for that one.
      return (pvt_Updater_Progress || pvt_Updater_Progress_2) && pvt_Updater_Finished_2 &&
             pvt_Create_Updater_Compatible && pvt_Updater_Content3;
  }
}

bool UpdaterModule::pvt_Languages(String& languages) {
  languages = BuiltInLanguages();
  // Versions 1 to 4 have no list of their own, so the built-in one stands.
  if (pvt_version < 5) return true;
  pvt_Updater_Languages = pvt_Resolve<Updater_Languages_Fn>("Updater_Languages");
  if (!pvt_Updater_Languages) return false;
  const wchar_t* list = nullptr;
  if (pvt_Updater_Languages(&list) == 0) return false;
  languages = String(list);
  return true;
}

void* UpdaterModule::pvt_CreateUpdater(UPDATER_PARAMS& params) {
  // Older modules get the caller's own struct; from version 4 on they get a record of plain
  // pointers and lengths.
  if (pvt_version < 4) return pvt_Create_Updater(&params);
  // These copies and the record end with this method, so the pointers in it are valid for the
  // module just during the create call.
  WideCopy workingDir(params.workingDir);
  WideCopy language(params.language);
  WideCopy reserved(params.reserved);
  UPDATER_PARAMS_COMPATIBLE record{reinterpret_cast<std::uintptr_t>(params.instance),
                                   params.mainWindow,
                                   workingDir.buffer.data(),
                                   workingDir.Length(),
                                   language.buffer.data(),
                                   language.Length(),
                                   reserved.buffer.data(),
                                   reserved.Length()};
  return pvt_Create_Updater_Compatible(&record);
}

// The order matters: the updater object is stopped, then released, and only then is the library
// freed, because the functions that do this live in it. The pointers are cleared as they would
// otherwise point into freed code, and a later Load must not find entries of the previous module.
void UpdaterModule::Unload() {
  pvt_file.Close();
  if (pvt_updater) {
    if (pvt_Updater_Stop) pvt_Updater_Stop(pvt_updater);
    if (pvt_Release_Updater) pvt_Release_Updater(pvt_updater);
    pvt_updater = nullptr;
  }
  pvt_Updater_Version = nullptr;
  pvt_Create_Updater = nullptr;
  pvt_Create_Updater_Compatible = nullptr;
  pvt_Release_Updater = nullptr;
  pvt_Updater_Start = nullptr;
  pvt_Updater_Stop = nullptr;
  pvt_Updater_Progress = nullptr;
  pvt_Updater_Progress_2 = nullptr;
  pvt_Updater_Finished = nullptr;
  pvt_Updater_Finished_2 = nullptr;
  pvt_Updater_Error = nullptr;
  pvt_Updater_Content = nullptr;
  pvt_Updater_Content2 = nullptr;
  pvt_Updater_Content3 = nullptr;
  pvt_Updater_Languages = nullptr;
  pvt_library.Free();
  // Back to the default, which the next Load relies on for a module that does not tell its
  // version.
  pvt_version = 1;
  pvt_loaded = false;
}

// pvt_loaded is tested first, which keeps the call from going through a null pointer.
bool UpdaterModule::Start() { return pvt_loaded && pvt_Updater_Start(pvt_updater) != 0; }

bool UpdaterModule::Progress(float* progress) {
  if (!pvt_loaded) return false;
  // Version 6 fills another pointer and leaves pvt_Updater_Progress null, so the two cannot be
  // swapped. Its third argument is passed as null.
  if (pvt_version == 6) return pvt_Updater_Progress_2(pvt_updater, progress, nullptr) != 0;
  return pvt_Updater_Progress(pvt_updater, progress) != 0;
}

bool UpdaterModule::Finished(int* finished, int* succeeded, int* flags) {
  if (!pvt_loaded) return false;
  if (pvt_version == 1) {
    // The version 1 entry has no flags argument, so the caller's value is set here and not left as
    // it was.
    if (flags) *flags = 0;
    return pvt_Updater_Finished(pvt_updater, finished, succeeded) != 0;
  }
  return pvt_Updater_Finished_2(pvt_updater, finished, succeeded, flags) != 0;
}

bool UpdaterModule::GetVersion(unsigned* version) const {
  // On false the caller's variable is left untouched.
  if (!pvt_loaded) return false;
  *version = pvt_version;
  return true;
}

bool UpdaterModule::GetError(const wchar_t** what, const wchar_t** message) {
  if (!pvt_loaded) return false;
  return pvt_Updater_Error(pvt_updater, what, message) != 0;
}

bool UpdaterModule::SetContentProvider(IContentTypeProvider* first, IContentTypeProvider2* second,
                                       IContentTypeProvider3* third) {
  if (!pvt_loaded || pvt_version < 3) return false;
  // Resolving leaves one of the three content pointers set, and that one tells which provider type
  // the module takes: the first or second for version 3, the second for 4, the third for 5 and 6.
  if (pvt_Updater_Content) return pvt_Updater_Content(pvt_updater, first) != 0;
  if (pvt_Updater_Content2) return pvt_Updater_Content2(pvt_updater, second) != 0;
  if (pvt_Updater_Content3) return pvt_Updater_Content3(pvt_updater, third) != 0;
  return false;
}

// Reads the list once, noting "en", "ru" and the last code on the way, as the fallbacks are needed
// only when no code matches. For "en;de;ru", the request "uk" gives "ru" and "ja" gives "en".
String UpdaterModule::ChooseLanguage(const String& list, const String& requested) {
  // The underscore is not among the separators, so "pt_BR" stays one code.
  static const std::wstring separators = L" \\/|.:,;";
  // Language codes are matched whatever their letter case ("pt_BR", "zh_CN").
  String wanted = requested;
  wanted.MakeLower();
  bool hasEn = false;
  bool hasRu = false;
  String last;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = list.find_first_of(separators, start);
    const std::size_t stop = end == std::wstring::npos ? list.size() : end;
    // Skips the empty pieces between neighbouring separators, as in "en;;de"; an empty request
    // therefore matches nothing.
    if (stop > start) {
      String token(list.substr(start, stop - start));
      token.MakeLower();
      // Returns the caller's spelling, not the list's: "DE" against "de" gives "DE".
      if (token == wanted) return requested;
      hasEn = hasEn || token == L"en";
      hasRu = hasRu || token == L"ru";
      // Kept in lower case, so "de;pt_BR" with the request "ja" ends as "pt_br".
      last = token;
    }
    // When no separator was left, stop is the list's size, and going one past it ends the loop.
    start = stop + 1;
  }
  if ((wanted == L"be" || wanted == L"kk" || wanted == L"uk") && hasRu) return L"ru";
  if (hasEn) return L"en";
  if (!last.empty()) return last;
  // Reached when the list holds no code at all.
  return L"en";
}
