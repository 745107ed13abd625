#pragma once
// The launcher's side of one updater module: loads the signed module file,
// resolves the entries its interface version needs, chooses the module's
// language, creates its updater object and forwards the runner's calls. Used by
// one thread, the one that runs the runner.
#include "Actions/Install/UpdaterModuleInterface.h"
#include "Base/qxString.h"
#include "Platform/DynamicLibrary.h"
#include "Platform/File.h"

class UpdaterModule {
 public:
  UpdaterModule() = default;
  ~UpdaterModule() { Unload(); }
  UpdaterModule(const UpdaterModule&) = delete;
  UpdaterModule& operator=(const UpdaterModule&) = delete;

  // The module file must carry a valid signature ("<path>.sig") of the publisher
  // whose key is given (base64, as the preferences hold it). The params' language
  // becomes the chosen one. A failure may leave the module half loaded: call Unload.
  bool Load(const qx::String& path, UPDATER_PARAMS* params, const qx::String& publicKey);
  // Stops and releases the updater object, frees the module; harmless when not loaded.
  void Unload();
  bool IsLoaded() const { return pvt_loaded; }

  bool Start();
  bool Progress(float* progress);
  // flags may be null; version-1 modules report none (0).
  bool Finished(int* finished, int* succeeded, int* flags);
  bool GetVersion(unsigned* version) const;
  // Texts the module leaves null stay null; callers take them as empty.
  bool GetError(const wchar_t** what, const wchar_t** message);
  // Hands the module the provider of the first content entry it has (version 3 and later).
  bool SetContentProvider(IContentTypeProvider* first, IContentTypeProvider2* second, IContentTypeProvider3* third);

  // The requested language when the list holds it, else "ru" for Belarusian,
  // Kazakh and Ukrainian when listed, else "en" when listed, else the last one.
  static qx::String ChooseLanguage(const qx::String& list, const qx::String& requested);
  // The languages assumed for modules that cannot tell theirs (versions 1 to 4).
  static const wchar_t* BuiltInLanguages();

 private:
  bool pvt_LoadVerified(const qx::String& path, const qx::String& publicKey);
  // Create_Updater, Release_Updater, Updater_Start and Updater_Stop, which every version needs.
  bool pvt_ResolveCommonEntries();
  // The entries the module's version needs; false when one is missing.
  bool pvt_ResolveVersionEntries();
  // The languages the module works in: its own list from version 5 on.
  bool pvt_Languages(qx::String& languages);
  // The module's updater object: Create_Updater below version 4, else
  // Create_Updater_Compatible with a plain copy of the params.
  void* pvt_CreateUpdater(UPDATER_PARAMS& params);
  template <typename T>
  T pvt_Resolve(const char* name) const {
    return reinterpret_cast<T>(pvt_library.Symbol(name));
  }

  qx::platform::DynamicLibrary pvt_library;
  Updater_Version_Fn pvt_Updater_Version = nullptr;
  Create_Updater_Fn pvt_Create_Updater = nullptr;
  Create_Updater_Compatible_Fn pvt_Create_Updater_Compatible = nullptr;
  Release_Updater_Fn pvt_Release_Updater = nullptr;
  Updater_Start_Fn pvt_Updater_Start = nullptr;
  Updater_Stop_Fn pvt_Updater_Stop = nullptr;
  Updater_Progress_Fn pvt_Updater_Progress = nullptr;
  Updater_Progress_2_Fn pvt_Updater_Progress_2 = nullptr;
  Updater_Finished_Fn pvt_Updater_Finished = nullptr;
  Updater_Finished_2_Fn pvt_Updater_Finished_2 = nullptr;
  Updater_Error_Fn pvt_Updater_Error = nullptr;
  Updater_Content_Fn pvt_Updater_Content = nullptr;
  Updater_Content2_Fn pvt_Updater_Content2 = nullptr;
  Updater_Content3_Fn pvt_Updater_Content3 = nullptr;
  Updater_Languages_Fn pvt_Updater_Languages = nullptr;
  void* pvt_updater = nullptr;
  unsigned pvt_version = 1;
  bool pvt_loaded = false;
  // The module file, kept open while the module is loaded.
  qx::platform::File pvt_file;
};
