#pragma once
// The diff library as the launcher reaches it: libpnxdiff.so, loaded at run
// time, and its exported plain functions.
#include <string>

#include "Base/StagedProgramProof.h"
#include "Diff/pnxdiffInterface.h"
#include "Platform/DynamicLibrary.h"

namespace pnxdiff {

class PnxdiffModule {
 public:
  static constexpr const wchar_t* kFileName = L"libpnxdiff.so";

  // What a new copy of the library shows before it replaces the one in use: it loads
  // with the entries Load needs, and answers its version.
  static qx::utils::StagedProgramProof StagedProof();

  // Loads kFileName from folder (given with its trailing separator), or from
  // the program's own folder when folder is empty. False, with ErrorText set,
  // when the file or one of its entries is missing.
  bool Load(const std::wstring& folder = std::wstring());
  bool IsLoaded() const { return pvt_getPnxdiff != nullptr; }
  const std::wstring& ErrorText() const { return pvt_error; }

  // The library's entries; callers check IsLoaded first.
  pnxdiffInterface* getPnxdiff() const { return pvt_getPnxdiff(); }
  void releasePnxDiff(pnxdiffInterface* object) const { pvt_releasePnxDiff(object); }
  int getMajorVersion() const { return pvt_getMajorVersion(); }
  int getMinorVersion() const { return pvt_getMinorVersion(); }
  const wchar_t** getValidDecodeExtList(int* count) const { return pvt_getValidDecodeExtList(count); }
  // A library without the entry (an older one) cannot tell: RESULT_UNIMPLEMENTED.
  int getDecodeNeeds(pnxdiffInterface* object, const wchar_t* source, const wchar_t* diff, DecodeNeeds* needs) const {
    return pvt_getDecodeNeeds ? pvt_getDecodeNeeds(object, source, diff, needs) : RESULT_UNIMPLEMENTED;
  }
  // What was wrong with the difference file of the object's last failed decode;
  // empty when nothing more is known (or the library cannot tell, an older one).
  std::wstring getDecodeFailureReason(pnxdiffInterface* object) const {
    const wchar_t* reason = pvt_getDecodeFailureReason && object ? pvt_getDecodeFailureReason(object) : nullptr;
    return reason ? std::wstring(reason) : std::wstring();
  }
  // A library without the entry decodes as decodeDefault, and the sum is not known.
  int decodeWithChecksum(pnxdiffInterface* object, const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                         DecodeChecksum* checksum) const {
    if (pvt_decodeWithChecksum) return pvt_decodeWithChecksum(object, source, target, diff, checksum);
    if (checksum) checksum->known = 0;
    return object->decodeDefault(source, target, diff);
  }

 private:
  qx::platform::DynamicLibrary pvt_library;
  GetPnxdiffFn pvt_getPnxdiff = nullptr;
  ReleasePnxDiffFn pvt_releasePnxDiff = nullptr;
  GetVersionFn pvt_getMajorVersion = nullptr;
  GetVersionFn pvt_getMinorVersion = nullptr;
  GetValidDecodeExtListFn pvt_getValidDecodeExtList = nullptr;
  GetDecodeNeedsFn pvt_getDecodeNeeds = nullptr;  // optional
  GetDecodeFailureReasonFn pvt_getDecodeFailureReason = nullptr;  // optional
  DecodeWithChecksumFn pvt_decodeWithChecksum = nullptr;  // optional
  std::wstring pvt_error;
};

}  // namespace pnxdiff
