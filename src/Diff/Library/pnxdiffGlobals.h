#pragma once
// The diff library's fixed names and numbers.
#include <string>

namespace pnxdiff {

// The extension of a full copy of the target, applied by moving it into place.
inline constexpr const wchar_t* kFullCopyExtension = L"pnxfc";

// The extensions the library can apply and lists to its callers, the full copy
// last. "rdiff512" and "rdiff8192" can be applied too but are not listed.
inline constexpr int kDecodableExtensionCount = 5;
extern const wchar_t* gDecodableExtensions[kDecodableExtensionCount];

// Weights of the encode candidates, by their position in the list of candidates made.
inline constexpr double kEncodeWeights[2] = {1.0, 1.6};

// The engine modules by their Windows names, and the texts their failures use.
inline constexpr const wchar_t* kRsyncLibraryName = L"librsync.dll";
inline constexpr const wchar_t* kDeltaMaxLibraryName = L"DeltaMAX.dll";
inline constexpr const wchar_t* kSignatureSuffix = L".sig";

// The module files in the engine folder. Ours over librsync cannot take the
// system library's name (librsync.so), so it is "pnxrsync".
std::wstring RsyncModuleFileName();
std::wstring DeltaMaxModuleFileName();

}  // namespace pnxdiff
