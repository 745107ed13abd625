/*
 * Opens the diff library at run time and turns its exported names into the typed pointers that the
 * header's inline calls go through. Load clears the earlier state, opens the file, resolves the
 * required entries and then the optional ones. It sets pvt_getPnxdiff last, because IsLoaded tests
 * that pointer alone.
 */
#include "Diff/PnxdiffModule.h"

#include "Platform/System.h"
#include "Platform/Text.h"

namespace pnxdiff {
namespace {

// Keeps the trailing slash, since Load appends the file name directly: "/opt/app/run" gives
// "/opt/app/". A path without a slash gives an empty folder.
std::wstring ProgramFolder() {
  const std::wstring path = qx::platform::GetExecutablePath();
  const auto slash = path.rfind(L'/');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

template <typename Fn>
bool Resolve(const qx::platform::DynamicLibrary& library, const char* name, Fn& entry, std::wstring& error) {
  entry = reinterpret_cast<Fn>(library.Symbol(name));
  if (!entry) error = std::wstring(PnxdiffModule::kFileName) + L" lacks the entry " + qx::platform::FromUtf8(name);
  return entry != nullptr;
}

}  // namespace

qx::utils::StagedProgramProof PnxdiffModule::StagedProof() {
  return qx::utils::StagedProgramProof::Loads(
      {"getPnxdiff", "releasePnxDiff", "getMajorVersion", "getMinorVersion", "getValidDecodeExtList"},
      "getMajorVersion");
}

bool PnxdiffModule::Load(const std::wstring& folder) {
  // Cleared before the old library is replaced, so a failed reload leaves IsLoaded false and no
  // optional entry pointing into the old library.
  pvt_getPnxdiff = nullptr;
  pvt_getDecodeNeeds = nullptr;
  pvt_getDecodeFailureReason = nullptr;
  pvt_decodeWithChecksum = nullptr;
  pvt_library = qx::platform::DynamicLibrary::Load((folder.empty() ? ProgramFolder() : folder) + kFileName);
  if (!pvt_library.IsLoaded()) {
    pvt_error = pvt_library.ErrorText();
    return false;
  }
  GetPnxdiffFn create = nullptr;
  // The && chain stops at the first missing entry, so pvt_error names that one.
  const bool complete = Resolve(pvt_library, "getPnxdiff", create, pvt_error) &&
                        Resolve(pvt_library, "releasePnxDiff", pvt_releasePnxDiff, pvt_error) &&
                        Resolve(pvt_library, "getMajorVersion", pvt_getMajorVersion, pvt_error) &&
                        Resolve(pvt_library, "getMinorVersion", pvt_getMinorVersion, pvt_error) &&
                        Resolve(pvt_library, "getValidDecodeExtList", pvt_getValidDecodeExtList, pvt_error);
  if (!complete) {
    pvt_library.Free();
    return false;
  }
  // A null here is no failure: the header's wrappers test these three pointers and fall back.
  pvt_getDecodeNeeds = reinterpret_cast<GetDecodeNeedsFn>(pvt_library.Symbol("getDecodeNeeds"));
  pvt_getDecodeFailureReason =
      reinterpret_cast<GetDecodeFailureReasonFn>(pvt_library.Symbol("getDecodeFailureReason"));
  pvt_decodeWithChecksum = reinterpret_cast<DecodeWithChecksumFn>(pvt_library.Symbol("decodeWithChecksum"));
  pvt_error.clear();
  pvt_getPnxdiff = create;
  return true;
}

}  // namespace pnxdiff
