#pragma once
// The diff library's fixed names and numbers.
#include <array>
#include <string>

#include "Diff/DiffEngines.h"

namespace pnxdiff {

// The extensions the library can apply and lists to its callers (the listed
// engines', the full copy last); the unlisted engines can be applied too.
inline constexpr int kDecodableExtensionCount = static_cast<int>(ListedExtensionCount());
extern std::array<const wchar_t*, kDecodableExtensionCount> gDecodableExtensions;

// Weights of the encode candidates, by their position in the list of candidates made.
inline constexpr std::array<double, EncodeCandidateCount()> kEncodeWeights = EncodeWeights();

// The engine modules by their Windows names, and the texts their failures use.
inline constexpr const wchar_t* kRsyncLibraryName = L"librsync.dll";
inline constexpr const wchar_t* kDeltaMaxLibraryName = L"DeltaMAX.dll";
inline constexpr const wchar_t* kSignatureSuffix = L".sig";

// The module files in the engine folder. Ours over librsync cannot take the
// system library's name (librsync.so), so it is "pnxrsync".
std::wstring RsyncModuleFileName();
std::wstring DeltaMaxModuleFileName();

}  // namespace pnxdiff
