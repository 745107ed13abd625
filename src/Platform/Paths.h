#pragma once
// How paths and program file names look on this system. The launcher's own
// constants name files the Windows way ("altivane.exe", "7z.dll"); NativeFileName
// is the one place that turns them into Linux names.
#include <string>
#include <string_view>

namespace qx::platform {

// There is no long-path prefix on Linux.
inline constexpr const wchar_t* kLongPathPrefix = L"";
inline constexpr wchar_t kPathSeparator = L'/';
inline constexpr const wchar_t* kPathSeparatorText = L"/";

// ".exe" is dropped and ".dll" becomes ".so" (either in any letter case);
// other names are returned unchanged.
std::wstring NativeFileName(std::wstring_view windowsName);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ".config" in the home folder: $HOME when it is an absolute path, else the one the
// password database gives the user. Empty when none is known: never a folder that
// other users share.
std::wstring GetUserConfigFolder();

}  // namespace qx::platform
