/*
 * Defines the list of decodable extensions and turns the engine modules' Windows names into the
 * platform's native file names.
 */
#include "Diff/Library/pnxdiffGlobals.h"

#include "Platform/Paths.h"

namespace pnxdiff {

std::array<const wchar_t*, kDecodableExtensionCount> gDecodableExtensions = ListedExtensions();

std::wstring RsyncModuleFileName() { return qx::platform::NativeFileName(L"pnxrsync.dll"); }

std::wstring DeltaMaxModuleFileName() { return qx::platform::NativeFileName(kDeltaMaxLibraryName); }

}  // namespace pnxdiff
