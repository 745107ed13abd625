#include "App/LauncherTakeOver.h"

#include "App/LauncherStagedFiles.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxTextHelpers.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"

using qx::String;

namespace {

bool IsMissing(std::uint32_t error) {
  return error == qx::platform::ERROR_FILE_NOT_FOUND || error == qx::platform::ERROR_PATH_NOT_FOUND;
}

}  // namespace

String KeptLauncherPath(const String& launcherPath) { return launcherPath + L".previous"; }

bool SwapInStagedLauncher(const String& launcherPath) {
  const String kept = KeptLauncherPath(launcherPath);
  // One left by a launcher that never took over belongs to no run now: the running
  // launcher is the one that works.
  bool linked = qx::platform::CreateHardLink(launcherPath, kept);
  if (!linked && qx::platform::GetLastError() == qx::platform::ERROR_ALREADY_EXISTS &&
      qx::platform::RemoveFile(kept)) {
    linked = qx::platform::CreateHardLink(launcherPath, kept);
  }
  if (!linked) {
    Log(LOG_WARNING, String::Format(L"The running launcher cannot be kept beside the new one: %s",
                                    qx::utils::FormatErrorText(kept, qx::platform::GetLastError())));
    SwapInStagedFile(launcherPath);
    return false;
  }
  try {
    qx::utils::RenameFileSafe(String(launcherPath + L".update"), launcherPath);
  } catch (...) {
    qx::platform::RemoveFile(kept);
    throw;
  }
  return true;
}

void PutPreviousLauncherBack(const String& launcherPath) {
  const String kept = KeptLauncherPath(launcherPath);
  if (qx::platform::RenameEntry(kept, launcherPath)) {
    Log(LOG_INFO, String::Format(L"The previous launcher is back: %s", launcherPath));
    return;
  }
  Log(LOG_ERROR, String::Format(L"The previous launcher cannot be put back: %s",
                                qx::utils::FormatErrorText(kept, qx::platform::GetLastError())));
}

void LetPreviousLauncherGo(const String& launcherPath) {
  const String kept = KeptLauncherPath(launcherPath);
  if (qx::platform::RemoveFile(kept)) {
    Log(LOG_INFO, String::Format(L"The new launcher has taken over; the previous one goes: %s", kept));
    return;
  }
  const std::uint32_t error = qx::platform::GetLastError();
  // None kept: no self-update waited for this start, or its watcher put the previous one back.
  if (IsMissing(error)) return;
  Log(LOG_WARNING, String::Format(L"The previous launcher cannot be removed: %s",
                                  qx::utils::FormatErrorText(kept, error)));
}

std::unique_ptr<qx::platform::TakeOverWatch> MakeLauncherTakeOverWatch(const String& launcherPath, bool background) {
  auto watch =
      std::make_unique<qx::platform::TakeOverWatch>(KeptLauncherPath(launcherPath), launcherPath, kLauncherTakeOverMs);
  // A background run's caller gets the failed launcher's status; its next start is the previous one.
  if (!background) watch->SetFallback(launcherPath, {L"-restart", kLauncherUpdateFailedSwitch});
  return watch;
}
