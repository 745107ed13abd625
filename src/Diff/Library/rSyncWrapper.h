#pragma once
// The rsync engine: the module of ours over librsync, loaded from the engine
// folder when the engine is made.
#include <cstdint>
#include <string>

#include "Diff/Engines/EngineEntries.h"
#include "Diff/Library/BaseWrapper.h"
#include "Platform/DynamicLibrary.h"

namespace pnxdiff {

class rSyncWrapper : public BaseWrapper {
 public:
  // Block length 2048, strong-sum length 8.
  rSyncWrapper(const std::wstring& engineFolder, std::wstring methodName);
  rSyncWrapper(const std::wstring& engineFolder, std::wstring methodName, int blockLength, int strongSumLength);
  ~rSyncWrapper() override;

  std::wstring getMethodName() const override;
  int apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
            const std::wstring& extra) override;
  int make(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
           const std::wstring& extra) override;
  // Through the module's summing apply where it has one.
  int applySummed(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                  std::optional<std::uint32_t>& sum) override;
  // Keeping renames the diff to the "rdiff" extension; the signature always goes.
  void cleanUp(bool keep) override;
  // librsync streams: the decode holds its buffers, whatever the files; the
  // rebuilt file is what the delta's commands write.
  int decodeNeeds(const std::wstring& source, const std::wstring& diff, DecodeNeeds& needs) override;
  int getProgress() const override;
  bool isLoaded() const override;
  int getLoadError() const override;
  int translateResult(int result) const override;

  int getBlockLength() const { return pvt_blockLength; }
  int getStrongSumLength() const { return pvt_strongSumLength; }

 private:
  void pvt_Load(const std::wstring& engineFolder);
  // apply, summing into sum when it is set (the module then has the summing apply).
  int pvt_Apply(const std::wstring& source, const std::wstring& target, const std::wstring& diff,
                std::uint32_t* sum);

  engines::MakePatchFn pvt_makePatch = nullptr;
  engines::ApplyPatchFn pvt_applyPatch = nullptr;
  engines::ApplyPatchWithSumFn pvt_applyPatchWithSum = nullptr;  // optional
  bool pvt_loaded = false;
  std::int64_t pvt_applyCounter = 0;
  std::int64_t pvt_makeCounter = 0;
  // Large until the first apply sets it, so that progress reads 0 before.
  std::int64_t pvt_total = 2147483647;
  std::wstring pvt_signatureFile;
  int pvt_blockLength;
  int pvt_strongSumLength;
  std::wstring pvt_methodName;
  qx::platform::DynamicLibrary pvt_library;
};

// The length of the file an rdiff delta rebuilds, its commands' lengths added up;
// false when the file is no delta or its commands are cut off or unknown.
bool ReadRdiffTargetLength(const std::wstring& path, std::uint64_t& length);

}  // namespace pnxdiff
