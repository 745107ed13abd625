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

pnxdiff::pnxdiffInterface* getPnxdiff() { return new (std::nothrow) pnxdiff::pnxdiffobj(); }

void releasePnxDiff(pnxdiff::pnxdiffInterface* object) { delete static_cast<pnxdiff::pnxdiffobj*>(object); }

int getMajorVersion() { return pnxdiff::kMajorVersion; }

int getMinorVersion() { return pnxdiff::kMinorVersion; }

const wchar_t** getValidDecodeExtList(int* count) {
  if (count) *count = pnxdiff::kDecodableExtensionCount;
  return pnxdiff::gDecodableExtensions;
}
}
