#pragma once
// Files that a previous launcher or an update staged next to their targets (the
// target's path followed by ".update"), and the version text a restart hands over.
#include <vector>

#include "Base/StagedProgramProof.h"
#include "Base/qxString.h"
#include "Config/qxCommandLine.h"

// A version text as the update service gives it: numbers separated by single dots, at
// most kMostVersionNumbers of them, each of at most kLongestVersionNumber digits.
inline constexpr std::size_t kMostVersionNumbers = 8;
inline constexpr std::size_t kLongestVersionNumber = 10;
bool IsVersionText(const qx::String& text);

// The arguments of the launcher's restart, each one whole: "-commit" and the version
// when a version text is given, else "-restart"; then "-background" in the background
// mode. A version that is not a version text is refused (logged) and "-restart" is used.
std::vector<qx::String> BuildRestartArguments(const wchar_t* version, bool background);

// Puts the staged file (the path followed by ".update") in place of the file at the
// path with one rename, so the path never stands empty; the old file stays behind
// under a retired name (the path followed by ".%08x.killme") for the clean-up. A
// failure leaves the old file at the path and throws qx::SysException.
void SwapInStagedFile(const qx::String& path);

// The proof of a staged launcher (qx::utils::ProveStagedFile): it answers its usage question.
bool ProveStagedLauncher(const qx::String& path);

// The staged copy of an auxiliary program (the 7z module, the tray companion) replaces
// it. With a proof, only once the staged copy shows it (qx::utils::ProveStagedFile); one that
// does not is set aside and the one in use stays. True when nothing is staged (or
// the staged path is a folder), when the staged copy was set aside and when the swap
// worked (replaced, when given, tells which); a failed swap is logged and shown: false.
bool CommitStagedFile(const qx::String& path, const qx::String& fileName, bool* replaced,
                      const qx::utils::StagedProgramProof* proof = nullptr);

// "-commit" with a version text: the version becomes the launcher part's stored
// version (in memory). Another value is logged and changes nothing.
void CommitLauncherVersionOption(const qx::utils::CommandLine& commandLine);
// The staged preferences (the preferences file's path followed by ".update") are
// loaded when the apply-updates option is set or "-commit" was given: true when
// they were, false when none are wanted or staged. Staged preferences that cannot
// be read are set aside as "<file>.bad" (logged, with the reason): false, and the
// preferences stay as they are.
bool ApplyStagedPreferences(const qx::utils::CommandLine& commandLine);
// False (logged and shown) when the launcher's folder is not writable; the launcher
// is never run again as root for it.
bool CheckWorkingFolderWritable();
