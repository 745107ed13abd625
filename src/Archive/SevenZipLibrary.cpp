/*
 * Loads the archive module at run time, keeps the two entry points it needs and hands out objects
 * through them. Load finds the module, resolves the entries and checks the interface layout before
 * any object can be created; a module that fails is unloaded at once. The lock guards the path,
 * the module and both entry pointers, which are cleared together.
 */
#include "Archive/SevenZipLibrary.h"

#include "Base/qxLog.h"
#include "Base/qxString.h"
#include "Platform/Paths.h"

namespace qx::archive {
namespace {

// The module answers its interface layout as property 0: 0 means a base interface
// of three slots without a virtual destructor, the layout declared here.
constexpr sz::PROPID kModulePropInterfaceType = 0;
constexpr sz::UInt32 kInterfaceWithoutVirtualDestructor = 0;

}  // namespace

utils::StagedProgramProof SevenZipLibrary::StagedProof() {
  return utils::StagedProgramProof::Loads({"CreateObject", "GetModuleProp", "VariantClear"});
}

SevenZipLibrary& SevenZipLibrary::Instance() {
  static SevenZipLibrary library;
  return library;
}

bool SevenZipLibrary::Load(const std::wstring& path) {
  std::lock_guard guard(pvt_lock);
  if (path != pvt_path) {
    // pvt_Unload also empties pvt_path, so the new name is stored only after it.
    pvt_Unload();
    pvt_path = path;
  }
  if (pvt_module.IsLoaded()) return true;

  const std::wstring name = platform::NativeFileName(path);
  pvt_module = platform::DynamicLibrary::Load(name);
  // Only a name without a folder gets the second try, since the fallback folder is put directly
  // before it; that folder must therefore end in a separator.
  if (!pvt_module.IsLoaded() && name.find(platform::kPathSeparator) == std::wstring::npos)
    pvt_module = platform::DynamicLibrary::Load(pvt_fallbackFolder + name);
  if (!pvt_module.IsLoaded()) {
    pvt_Unload();
    return false;
  }
  pvt_createObject = reinterpret_cast<CreateObjectFunc>(pvt_module.Symbol("CreateObject"));
  pvt_variantClear = reinterpret_cast<VariantClearFunc>(pvt_module.Symbol("VariantClear"));
  using GetModulePropFunc = HRESULT (*)(sz::PROPID, sz::PROPVARIANT*);
  const auto getModuleProp = reinterpret_cast<GetModulePropFunc>(pvt_module.Symbol("GetModuleProp"));
  bool layoutOk = false;
  // Without VariantClear the property is not even asked for, as a filled value could not be
  // released; layoutOk then stays false and the module is refused.
  if (getModuleProp && pvt_variantClear) {
    sz::PROPVARIANT value{};
    if (getModuleProp(kModulePropInterfaceType, &value) == S_OK)
      layoutOk = value.vt == sz::VT_UI4 && value.ulVal == kInterfaceWithoutVirtualDestructor;
    pvt_variantClear(&value);
  }
  if (!pvt_createObject || !layoutOk) {
    if (pvt_createObject && !layoutOk)
      Log(LOG_ERROR, String::Format(L"patch extraction. %s has an unknown interface layout", name));
    pvt_Unload();
    return false;
  }
  return true;
}

bool SevenZipLibrary::IsLoaded() {
  std::lock_guard guard(pvt_lock);
  return pvt_module.IsLoaded();
}

void SevenZipLibrary::Unload() {
  std::lock_guard guard(pvt_lock);
  pvt_Unload();
}

// Callers hold pvt_lock, which is not recursive, so Load calls this and not Unload. The entry
// pointers are cleared before the module they point into is freed.
void SevenZipLibrary::pvt_Unload() {
  pvt_path.clear();
  pvt_createObject = nullptr;
  pvt_variantClear = nullptr;
  pvt_module.Free();
}

HRESULT SevenZipLibrary::CreateObject(const sz::GUID& classId, const sz::GUID& interfaceId, void** object) {
  std::lock_guard guard(pvt_lock);
  if (!pvt_createObject) return E_FAIL;
  return pvt_createObject(&classId, &interfaceId, object);
}

void SevenZipLibrary::ClearValue(sz::PROPVARIANT* value) {
  if (value->vt == sz::VT_EMPTY) return;
  // The module stays loaded while any of its objects lives, so no lock is needed to
  // reach its entry; the entry pointer itself is read under the lock.
  VariantClearFunc clear;
  {
    std::lock_guard guard(pvt_lock);
    clear = pvt_variantClear;
  }
  if (clear) clear(value);
  // Marked empty so that a second call returns at the first check.
  value->vt = sz::VT_EMPTY;
}

void SevenZipLibrary::SetFallbackFolderForTesting(const std::wstring& folder) {
  std::lock_guard guard(pvt_lock);
  pvt_fallbackFolder = folder;
}

}  // namespace qx::archive
