// The new launcher's side of the hand-over from a previous one: the committed version,
// the staged preferences and auxiliary programs, and the folder's write access.
#include "App/LauncherStagedFiles.h"

#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Base/qxUniqueNames.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxValueBounds.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Window/NativeMessageBox.h"

using qx::String;
using qx::utils::LauncherInfoSingle;
using qx::utils::PathVariables;

namespace {

String StagedPath(const String& path) { return path + L".update"; }

// Whether something that is not a folder stands at the path.
bool IsStagedFile(const String& path) {
  bool isFolder = false;
  return qx::utils::SysPathExists(path, &isFolder) && !isFolder;
}

// Staged preferences that cannot be read are set aside as "<file>.bad": the start goes
// on with the preferences as they are, and no later start finds them again (the
// apply-updates option goes with this start's save).
void SetAsideStagedPreferences(const String& staged, const String& reason) {
  Log(LOG_ERROR, L"Can't apply config update. Update file loading failed ");
  Log(LOG_ERROR, String::Format(L"The staged configuration file '%s' cannot be read: %s. The current configuration "
                                L"is used",
                                staged, reason));
  // A file that cannot be copied stays where it is: with the option cleared, only a
  // start with "-commit" reads it again, and tries again to set it aside.
  if (!qx::utils::KeepUnreadableInfoFile(staged)) return;
  try {
    qx::utils::KillFileSafe(staged);
  } catch (const qx::Exception& e) {
    Log(LOG_WARNING, String::Format(L"%s: %s", e.GetName(), e.GetDetail()));
  }
}

}  // namespace

bool ProveStagedLauncher(const String& path) {
  return qx::utils::ProveStagedFile(path, qx::utils::StagedProgramProof::AnswersUsage());
}

bool IsVersionText(const String& text) {
  std::size_t numbers = 0;
  std::size_t digits = 0;
  for (const wchar_t c : text) {
    if (c == L'.') {
      if (digits == 0) return false;
      digits = 0;
    } else if (c < L'0' || c > L'9' || ++digits > kLongestVersionNumber) {
      return false;
    } else if (digits == 1 && ++numbers > kMostVersionNumbers) {
      return false;
    }
  }
  return digits > 0;
}

std::vector<String> BuildRestartArguments(const wchar_t* version, bool background) {
  std::vector<String> arguments;
  const String given(version);
  if (!given.empty() && IsVersionText(given)) {
    arguments = {L"-commit", given};
  } else {
    if (!given.empty()) {
      Log(LOG_ERROR, String::Format(L"Not a version, not committed: \"%s\"", qx::utils::QuotedValue(given)));
    }
    arguments = {L"-restart"};
  }
  if (background) arguments.emplace_back(L"-background");
  return arguments;
}

void SwapInStagedFile(const String& path) {
  String retired;
  // The old file gets its retired name as a second name, so that the rename below
  // replaces it in one step; a file system without such names just loses the old file.
  // A retired name that exists is drawn again, never replaced.
  bool kept = false;
  if (IsStagedFile(path)) {
    for (int draw = 0; draw < 16; ++draw) {
      retired = path + qx::utils::MakeKillmeName();
      kept = qx::platform::CreateHardLink(path, retired);
      if (kept || qx::platform::GetLastError() != qx::platform::ERROR_ALREADY_EXISTS) break;
    }
    if (!kept) {
      Log(LOG_WARNING, String::Format(L"The replaced file is not kept: %s",
                                      qx::utils::FormatErrorText(path, qx::platform::GetLastError())));
    }
  }
  try {
    qx::utils::RenameFileSafe(StagedPath(path), path);
  } catch (...) {
    if (kept) qx::platform::RemoveFile(retired);
    throw;
  }
}

bool CommitStagedFile(const String& path, const String& fileName, bool* replaced,
                      const qx::utils::StagedProgramProof* proof) {
  if (replaced) *replaced = false;
  if (!IsStagedFile(StagedPath(path))) return true;
  if (proof != nullptr && !qx::utils::ProveStagedFile(path, *proof)) return true;
  try {
    Log(LOG_INFO, String::Format(L"Replace \"%s\" with \"%s.update\"", fileName, fileName));
    SwapInStagedFile(path);
  } catch (const qx::SysException& e) {
    Log(LOG_ERROR, String::Format(L"%s: %s", e.GetName(), e.GetDetail()));
    ShowNativeCriticalBox(String::Format(L"(%d) \"%s\"", e.GetCode(), e.GetMessage()), true);
    return false;
  }
  if (replaced) *replaced = true;
  return true;
}

void CommitLauncherVersionOption(const qx::utils::CommandLine& commandLine) {
  const wchar_t* version = commandLine.GetValue(L"-commit", 0);
  if (version == nullptr || *version == L'\0') return;
  // The version came from the update service through the old launcher's command line.
  if (!IsVersionText(version)) {
    LogAndSay(LOG_ERROR, String::Format(L"Received invalid -commit option (%s) ", qx::utils::QuotedValue(version)));
    return;
  }
  auto prefs = LauncherInfoSingle::GetLocked();
  const String part = prefs->GetChainsConfig().GetSystemPart();
  Log(LOG_INFO, String::Format(L"Commit launcher version: version=\"%s\"", prefs->GetValue(part)));
  prefs->SetValue(part, version);
}

bool ApplyStagedPreferences(const qx::utils::CommandLine& commandLine) {
  const bool wanted = LauncherInfoSingle::GetLocked()->GetOptions().HasFlags(OPTION_APPLY_UPDATES) ||
                      commandLine.HasOption(L"-commit");
  if (!wanted) return false;
  const String staged = StagedPath(PathVariables::Instance().GetLauncherInfoFilePath());
  if (!IsStagedFile(staged)) return false;
  Log(LOG_INFO, String::Format(L"Process configuration file: '%s'", staged));
  String text;
  String error;
  if (qx::utils::LauncherInfo::ReadFile(staged, text, nullptr, &error) == 0) {
    SetAsideStagedPreferences(staged, error);
    return false;
  }
  if (LauncherInfoSingle::GetLocked()->LoadFromData(staged, text) == 0) {
    SetAsideStagedPreferences(staged, L"not a valid configuration document");
    return false;
  }
  return true;
}

bool CheckWorkingFolderWritable() {
  if (!qx::utils::IsWin2000OrLater() || qx::utils::IsWorkingDirWritable()) return true;
  // Running the whole launcher again as root would only hide the real problem (and run
  // a browser as root): the player is told instead.
  const String folder = PathVariables::Instance().GetWorkingDir();
  Log(LOG_ERROR, String::Format(L"No write access to the launcher's folder: %s", folder));
  ShowNativeCriticalBox(String::Format(L"Can't write to the launcher's folder: %s", folder), true);
  return false;
}
