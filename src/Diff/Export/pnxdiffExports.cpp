// The plain functions and class members that libpnxdiff.so exports.
#include <new>

#include "Diff/Library/pnxdiffGlobals.h"
#include "Diff/Library/pnxdiffobj.h"
#include "Diff/pnxdiffInterface.h"

namespace pnxdiff {

pnxdiffInterface::pnxdiffInterface() = default;
pnxdiffInterface::pnxdiffInterface(const pnxdiffInterface&) = default;
pnxdiffInterface& pnxdiffInterface::operator=(const pnxdiffInterface&) = default;

}  // namespace pnxdiff

extern "C" {

// The non-throwing new turns a failed allocation into null, so callers must check the result. The
// object stays theirs until they pass it to releasePnxDiff.
pnxdiff::pnxdiffInterface* getPnxdiff() { return new (std::nothrow) pnxdiff::pnxdiffobj(); }

// The cast to the concrete type makes delete run pnxdiffobj's destructor, so object must come from
// getPnxdiff. Null is accepted, since delete ignores it.
void releasePnxDiff(pnxdiff::pnxdiffInterface* object) { delete static_cast<pnxdiff::pnxdiffobj*>(object); }

int getMajorVersion() { return pnxdiff::kMajorVersion; }

int getMinorVersion() { return pnxdiff::kMinorVersion; }

const wchar_t** getValidDecodeExtList(int* count) {
  if (count) *count = pnxdiff::kDecodableExtensionCount;
  // The pointer leads into the library's own global array, so callers must not free it.
  return pnxdiff::gDecodableExtensions.data();
}

int getDecodeNeeds(pnxdiff::pnxdiffInterface* object, const wchar_t* source, const wchar_t* diff,
                   pnxdiff::DecodeNeeds* needs) {
  if (object != nullptr) return static_cast<const pnxdiff::pnxdiffobj*>(object)->decodeNeeds(source, diff, needs);
  // Without an object, a default-constructed one answers, so the question can be asked before
  // getPnxdiff is called.
  const pnxdiff::pnxdiffobj defaults;
  return defaults.decodeNeeds(source, diff, needs);
}

const wchar_t* getDecodeFailureReason(pnxdiff::pnxdiffInterface* object) {
  if (object == nullptr) return L"";
  return static_cast<const pnxdiff::pnxdiffobj*>(object)->failureReason().c_str();
}

int decodeWithChecksum(pnxdiff::pnxdiffInterface* object, const wchar_t* source, const wchar_t* target,
                       const wchar_t* diff, pnxdiff::DecodeChecksum* checksum) {
  // A null object is refused here before checksum is touched, so its contents are then unchanged.
  if (object == nullptr) return pnxdiff::RESULT_BAD_SYNTAX;
  return static_cast<pnxdiff::pnxdiffobj*>(object)->decodeWithChecksum(source, target, diff, checksum);
}
}
