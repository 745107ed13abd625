// An engine module that lacks one entry of each engine ("makePatch" and
// "DeltaMAXEncode"): the library must treat it as not loaded.
#include "Diff/Engines/EngineEntries.h"

namespace pnxdiff::engines {

PNXDIFF_ENGINE_ENTRY int applyPatch(const wchar_t*, const wchar_t*, const wchar_t*, std::int64_t*, int*) {
  return 0;
}

PNXDIFF_ENGINE_ENTRY void DeltaMAXInitDecodeOptions(DeltaMaxDecodeOptions*) {}

PNXDIFF_ENGINE_ENTRY void DeltaMAXInitEncodeOptions(DeltaMaxEncodeOptions*) {}

PNXDIFF_ENGINE_ENTRY int DeltaMAXDecode(const wchar_t*, const wchar_t*, const wchar_t*,
                                        const DeltaMaxDecodeOptions*) {
  return 0;
}

}  // namespace pnxdiff::engines
