#include "Diff/Library/rSyncWrapper.h"

#include "Diff/Library/DiffFiles.h"
#include "Diff/Library/pnxdiffGlobals.h"
#include "Diff/pnxdiffInterface.h"
#include "Platform/Time.h"

namespace pnxdiff {

rSyncWrapper::rSyncWrapper(const std::wstring& engineFolder, std::wstring methodName)
    : rSyncWrapper(engineFolder, std::move(methodName), 2048, 8) {}

rSyncWrapper::rSyncWrapper(const std::wstring& engineFolder, std::wstring methodName, int blockLength,
                           int strongSumLength)
    : pvt_blockLength(blockLength), pvt_strongSumLength(strongSumLength), pvt_methodName(std::move(methodName)) {
  pvt_Load(engineFolder);
}

rSyncWrapper::~rSyncWrapper() = default;

void rSyncWrapper::pvt_Load(const std::wstring& engineFolder) {
  pvt_library = qx::platform::DynamicLibrary::Load(engineFolder + RsyncModuleFileName());
  if (!pvt_library.IsLoaded()) {
    WriteLine(std::wstring(kRsyncLibraryName) + L" was not found");
    return;
  }
  pvt_applyPatch = reinterpret_cast<engines::ApplyPatchFn>(pvt_library.Symbol(engines::kApplyPatchEntry));
  pvt_makePatch = reinterpret_cast<engines::MakePatchFn>(pvt_library.Symbol(engines::kMakePatchEntry));
  if (!pvt_applyPatch || !pvt_makePatch) {
    WriteLine(L"rsync was not loaded correctly");
    pvt_applyPatch = nullptr;
    pvt_makePatch = nullptr;
    pvt_library.Free();
    return;
  }
  pvt_loaded = true;
}

std::wstring rSyncWrapper::getMethodName() const { return pvt_methodName; }

int rSyncWrapper::decodeNeeds(const std::wstring&, const std::wstring&, DecodeNeeds& needs) {
  if (!pvt_loaded) return getLoadError();
  // The module's stream and job buffers, with room to spare.
  constexpr std::uint64_t kStreamingMemory = 8u << 20;
  needs.memory = kStreamingMemory;
  needs.resultSize = 0;
  needs.resultKnown = 0;
  return RESULT_SUCCESS;
}

int rSyncWrapper::apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                        const std::wstring&) {
  if (!pvt_loaded) return getLoadError();
  const std::uint64_t start = qx::platform::GetTickCount64();
  StoreShared(pvt_applyCounter, 0);
  StoreShared(pvt_total, GetFileSize(source) + GetFileSize(diff));
  int r = pvt_applyPatch(source.c_str(), target.c_str(), diff.c_str(), &pvt_applyCounter, cancelFlag());
  if (r == 0) {
    if (isCancelled()) r = RESULT_CANCELLED;
    setElapsedTime(static_cast<std::int64_t>(qx::platform::GetTickCount64() - start));
  }
  setSecondFile(target);
  return r;
}

int rSyncWrapper::make(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                       const std::wstring&) {
  if (!pvt_loaded) return getLoadError();
  StoreShared(pvt_makeCounter, 0);
  pvt_signatureFile = diff + kSignatureSuffix;
  const int r = pvt_makePatch(source.c_str(), target.c_str(), diff.c_str(), pvt_signatureFile.c_str(),
                              pvt_blockLength, pvt_strongSumLength, &pvt_makeCounter, cancelFlag());
  if (r != 0) {
    setDiffFile(diff);
    return r;
  }
  if (GetFileSize(source) == 0) {
    setDiffFile(diff);
    return RESULT_OPEN_SOURCE;
  }
  setSizeRatio(static_cast<double>(GetFileSize(diff)) / static_cast<double>(GetFileSize(target)));
  setDiffFile(diff);
  return RESULT_SUCCESS;
}

void rSyncWrapper::cleanUp(bool keep) {
  const std::wstring diff = getDiffFile();
  if (keep && !diff.empty()) {
    const std::wstring kept = RemoveExtension(diff) + L"." + L"rdiff";
    if (kept != diff) RenameFile(diff, kept, nullptr);
  }
  if (!pvt_signatureFile.empty()) DeleteFileIfPresent(pvt_signatureFile);
  BaseWrapper::cleanUp(keep);
}

int rSyncWrapper::getProgress() const {
  return CounterProgress(LoadShared(pvt_applyCounter), LoadShared(pvt_total));
}

bool rSyncWrapper::isLoaded() const { return pvt_loaded; }

int rSyncWrapper::getLoadError() const { return RESULT_RSYNC_NOT_LOADED; }

int rSyncWrapper::translateResult(int result) const { return result; }

}  // namespace pnxdiff
