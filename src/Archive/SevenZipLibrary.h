#pragma once
// The process-wide loader of the 7-Zip archive module. Every operation, object
// creation included, runs under one lock, so the module is never loaded, unloaded
// or asked for an object by two threads at once.
#include <mutex>
#include <string>

#include "Archive/SevenZipInterfaces.h"
#include "Base/StagedProgramProof.h"
#include "Platform/DynamicLibrary.h"

namespace qx::archive {

class SevenZipLibrary {
 public:
  static SevenZipLibrary& Instance();

  // What a staged copy of the module shows before it replaces the one in use: it
  // loads with the entries Load needs.
  static utils::StagedProgramProof StagedProof();

  // Loads the module by its Windows-style name ("7z.dll"); the same name again is a
  // no-op, another name unloads the first. A module without "CreateObject", or whose
  // interface layout is not the one declared here, is refused and unloaded.
  bool Load(const std::wstring& path);
  bool IsLoaded();
  void Unload();
  // E_FAIL when nothing is loaded; otherwise the module's answer.
  HRESULT CreateObject(const sz::GUID& classId, const sz::GUID& interfaceId, void** object);
  // Frees a property value the module filled (its strings are the module's).
  void ClearValue(sz::PROPVARIANT* value);

  // Where a module name without a folder is looked for when the system's search
  // does not find it; tests point it at a folder of their own.
  void SetFallbackFolderForTesting(const std::wstring& folder);

 private:
  SevenZipLibrary() = default;
  void pvt_Unload();

  using CreateObjectFunc = HRESULT (*)(const sz::GUID*, const sz::GUID*, void**);
  using VariantClearFunc = HRESULT (*)(sz::PROPVARIANT*);

  std::wstring pvt_path;
  platform::DynamicLibrary pvt_module;
  CreateObjectFunc pvt_createObject = nullptr;
  VariantClearFunc pvt_variantClear = nullptr;
  std::wstring pvt_fallbackFolder = L"/usr/lib/p7zip/";
  std::mutex pvt_lock;
};

}  // namespace qx::archive
