#include "Diff/Library/pnxdiffGlobals.h"

#include "Platform/Paths.h"

namespace pnxdiff {

const wchar_t* gDecodableExtensions[kDecodableExtensionCount] = {L"rdiff", L"bdiff", L"xdiff", L"xdiff512",
                                                                 kFullCopyExtension};

std::wstring RsyncModuleFileName() { return qx::platform::NativeFileName(L"pnxrsync.dll"); }

std::wstring DeltaMaxModuleFileName() { return qx::platform::NativeFileName(kDeltaMaxLibraryName); }

}  // namespace pnxdiff
