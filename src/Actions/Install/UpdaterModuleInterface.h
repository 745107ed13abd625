#pragma once
// What the launcher and an updater module exchange: the creation records, the
// content providers a module may be handed, and the signatures of the module's
// plain entries. Modules are built against this header; it uses only the
// standard library. Handles are pointer-sized on this platform.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The creation context of modules of interface versions 1 to 3 (they get a
// pointer to the launcher's own object and must be built with the same
// standard library).
struct UPDATER_PARAMS {
  std::wstring workingDir;
  void* instance = nullptr;      // the launcher program's module handle
  std::uintptr_t mainWindow = 0;  // the main window's handle; 0 when there is none
  std::wstring language = L"en";
  std::wstring reserved;
};

// The plain creation record of modules of version 4 and later. Every text is a
// zero-terminated copy of length + 1 characters, valid only during the create
// call: a module copies what it keeps.
struct UPDATER_PARAMS_COMPATIBLE {
  std::uintptr_t instance;
  std::uintptr_t mainWindow;
  wchar_t* workingDir;
  int workingDirLength;
  wchar_t* language;
  int languageLength;
  wchar_t* reserved;
  int reservedLength;
};

// One supported chain as the first provider generation reports it.
struct CONTENT_TYPE {
  std::string name;     // UTF-8
  std::wstring target;  // the localized display text of the chain's target
  bool win64 = false;
};

struct CONTENT_TYPES {
  std::vector<CONTENT_TYPE> items;  // in chain-name order
  std::string defaultChain;         // UTF-8
};

struct CONTENT_TYPE_PLAIN {
  char* name;  // UTF-8
  bool savedAppType;
  bool win64;
};

// Owned by the provider that returned it; valid until its next GetContent.
struct CONTENT_TYPES_PLAIN {
  int count;
  CONTENT_TYPE_PLAIN** items;
  char* defaultPart;   // UTF-8
  char* selectedPart;  // UTF-8
};

// The providers are owned by the launcher; a module never deletes one.
class IContentTypeProvider {
 public:
  virtual std::shared_ptr<CONTENT_TYPES> GetContent() = 0;
  // A part or chain name.
  virtual void SetContent(const std::string& name) = 0;

 protected:
  ~IContentTypeProvider() = default;
};

class IContentTypeProvider2 {
 public:
  virtual CONTENT_TYPES_PLAIN* GetContent() = 0;
  virtual void SetContent(const char* name) = 0;

 protected:
  ~IContentTypeProvider2() = default;
};

class IContentTypeProvider3 {
 public:
  virtual bool SetVersion(int version) = 0;
  // Valid until the next GetValue with the same id; null on error.
  virtual const wchar_t* GetValue(unsigned id) = 0;
  virtual bool SetValue(unsigned id, const wchar_t* value) = 0;

 protected:
  ~IContentTypeProvider3() = default;
};

// Finish flags of Updater_Finished_2.
enum UPDATER_FINISH_FLAGS : int {
  UPDATER_FINISH_RESTART = 0x100,        // restart the launcher (and apply its updates)
  UPDATER_FINISH_VERIFY = 0x200,         // verify the part's files at the next run
  UPDATER_FINISH_VERSION_UNKNOWN = 0x400,  // forget the part's version and restart
};

// The module's entries, exported with C linkage under these names.
extern "C" {
using Updater_Version_Fn = int (*)(unsigned* version);
using Create_Updater_Fn = void* (*)(UPDATER_PARAMS* params);
using Create_Updater_Compatible_Fn = void* (*)(UPDATER_PARAMS_COMPATIBLE* params);
using Release_Updater_Fn = int (*)(void* handle);
using Updater_Start_Fn = int (*)(void* handle);
using Updater_Stop_Fn = int (*)(void* handle);
using Updater_Progress_Fn = int (*)(void* handle, float* progress);
using Updater_Progress_2_Fn = int (*)(void* handle, float* progress, void* reserved);
using Updater_Finished_Fn = int (*)(void* handle, int* finished, int* succeeded);
using Updater_Finished_2_Fn = int (*)(void* handle, int* finished, int* succeeded, int* flags);
using Updater_Error_Fn = int (*)(void* handle, const wchar_t** what, const wchar_t** message);
using Updater_Content_Fn = int (*)(void* handle, IContentTypeProvider* provider);
using Updater_Content2_Fn = int (*)(void* handle, IContentTypeProvider2* provider);
using Updater_Content3_Fn = int (*)(void* handle, IContentTypeProvider3* provider);
using Updater_Languages_Fn = int (*)(const wchar_t** languages);
}
