/*
 * Turns the values read from the options dialog into a set of change bits and lets those bits
 * decide every later step. Apply first compares, stores and saves under one hold of the
 * preferences lock, then lets go of it, shuts the update down if a bit asks for that, and takes
 * the lock again for what can be applied at once. Last comes at most one follow-up: a launcher
 * restart, an update restart or the retry timer. The order matters, since the follow-up depends on
 * what was running before the command stopped it.
 */
#include "Window/OptionsCommand.h"

#include <memory>

#include "Actions/Run/PageState.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLauncherInfoValues.h"
#include "Config/qxLocalizedResources.h"
#include "Window/LauncherTimers.h"
#include "Window/LauncherWndServices.h"
#include "Window/PageOptions.h"
#include "Window/PostFunctions.h"
#include "Window/UpdateControl.h"

using qx::String;
using qx::utils::LauncherInfo;
using qx::utils::LauncherInfoSingle;

namespace {

// What the changed options call for.
enum OPTION_CHANGE : std::uint32_t {
  // Set together with each of the other bits, so testing it alone tells whether anything changed.
  CHANGE_SAVE = 0x1,
  CHANGE_STOP_UPDATE = 0x2,
  CHANGE_RESTART_LAUNCHER = 0x4,
  CHANGE_SPEED_LIMIT = 0x8,
  CHANGE_CHAIN = 0x10,
  CHANGE_SCALING = 0x20,
  CHANGE_TRAY = 0x40,
};

constexpr std::uint32_t kRestartDelayMs = 1500;
// The box of a failed save: OK button, error icon.
constexpr std::uint32_t kSaveFailedBoxType = 513;

// The stored automatic-update type as the dialog compares it: checking counts as installing.
std::int32_t ComparableAutoUpdate(std::int32_t type) {
  // The dialog knows only two states. Without this mapping a stored check type would differ from
  // an untouched "ENABLE" and be overwritten with install.
  return type == qx::utils::AUTO_UPDATE_CHECK ? qx::utils::AUTO_UPDATE_INSTALL : type;
}

}  // namespace

bool IsLauncherLanguage(const String& code) {
  return qx::utils::LocalizedResources::Instance().HasLanguage(code.c_str()) &&
         LauncherInfoSingle::GetLocked()->IsListedLang(code.c_str());
}

void OptionsCommand::Apply(const PageOptions& options) {
  const std::uint32_t changes = pvt_StoreAndSave(options);
  // Zero stands for no difference as well as for a failed save; either way the timers and a
  // running update are left as they are.
  if ((changes & CHANGE_SAVE) == 0) return;

  // Read before the timer is stopped, because pvt_GoOn starts it again when no restart takes its
  // place.
  const bool retryWasRunning = m_timers.IsRetryTimerRunning();
  m_timers.StopRetryTimer();
  LauncherInfoSingle::GetLocked()->SetRetryInfo(LauncherInfo::RetryInfo{});

  // Also read before the shutdown: pvt_GoOn compares it with the state afterwards to see whether
  // the update was stopped on the way.
  const bool updateWasRunning = m_update.IsUpdateRunning();
  // Not under the preferences lock: the update's thread may need it to end.
  if ((changes & (CHANGE_STOP_UPDATE | CHANGE_RESTART_LAUNCHER)) != 0) m_update.ShutdownUpdate();

  pvt_ApplyAtOnce(changes, options);
  if ((changes & CHANGE_SPEED_LIMIT) != 0) LauncherWndServices::Current().CountStatistics(event::SpeedLimitChanged{});
  pvt_GoOn(changes, updateWasRunning, retryWasRunning);
}

std::uint32_t OptionsCommand::pvt_StoreAndSave(const PageOptions& options) {
  auto info = LauncherInfoSingle::GetLocked();
  // The snapshot and the chains' processing state are both taken before the first value is stored;
  // the rollback below needs them as they were.
  const std::shared_ptr<LauncherInfo> snapshot = info->Snapshot();
  const qx::Content::ProcessingStatePtr processing = info->GetChainsConfig().SaveProcessingState();

  const std::uint32_t changes = pvt_StoreValues(*info, options);
  if ((changes & CHANGE_SAVE) == 0) return 0;
  try {
    info->Save(qx::utils::PathVariables::Instance().GetLauncherInfoFilePath());
  } catch (const qx::Exception& error) {
    // Nothing of the command stays when it cannot be kept.
    info->CopyFrom(snapshot);
    info->GetChainsConfig().RestoreProcessingState(processing);
    ComposeMessageBox(LocalizedText(L"UPDATE_PROCESS"), LocalizedText(L"ERROR_TITLE"),
                      SaveFailedText(error.GetFile()),
                      nullptr, LocalizedText(L"ERROR_FOOTER"), kSaveFailedBoxType, 0);
    // Apply takes this zero as nothing to do, so no restart follows values that were rolled back.
    return 0;
  }
  return changes;
}

std::uint32_t OptionsCommand::pvt_StoreValues(LauncherInfo& info, const PageOptions& options) {
  std::uint32_t changes = 0;
  // An option without a value is skipped and its setting kept. The bits add up over all
  // comparisons, so several changes still lead to one save and one follow-up.
  if (options.downloadingSpeedLimit && *options.downloadingSpeedLimit != info.GetDownloadingSpeedLimit()) {
    changes |= CHANGE_SAVE | CHANGE_STOP_UPDATE | CHANGE_SPEED_LIMIT;
    info.SetDownloadingSpeedLimit(*options.downloadingSpeedLimit);
    qx::utils::LogSpeedLimit(*options.downloadingSpeedLimit);
  }
  // A stored 0 counts as step 1, so a dialog that sends 1 against it causes no change.
  const std::int32_t storedScale = info.GetWindowScaling() == 0 ? 1 : info.GetWindowScaling();
  if (options.windowScaling && *options.windowScaling != storedScale) {
    changes |= CHANGE_SAVE | CHANGE_SCALING;
    info.SetWindowScaling(static_cast<WINDOW_SCALING>(*options.windowScaling));
  }
  if (options.seedingMode && *options.seedingMode != static_cast<std::int32_t>(info.GetSeedingMode())) {
    changes |= CHANGE_SAVE | CHANGE_RESTART_LAUNCHER;
    info.SetSeedingMode(static_cast<SEEDING_STATE>(*options.seedingMode));
  }
  if (options.autoUpdateType && *options.autoUpdateType != ComparableAutoUpdate(info.GetAutoUpdate())) {
    changes |= CHANGE_SAVE | CHANGE_TRAY;
    info.SetAutoUpdateType(static_cast<qx::utils::AUTO_UPDATE_TYPE>(*options.autoUpdateType));
  }
  if (options.torrentPort && *options.torrentPort != info.GetTorrentPort()) {
    changes |= CHANGE_SAVE | CHANGE_RESTART_LAUNCHER;
    info.SetTorrentPort(*options.torrentPort);
  }
  if (options.lang && *options.lang != info.GetLang()) {
    // Checked before SetLang, so a language without HTML is not stored.
    if (qx::utils::LocalizedResources::Instance().GetHtml(options.lang->c_str(), L"en") == nullptr) {
      QX_THROW_USR(L"Inner error!");
    }
    info.SetLang(*options.lang);
    // Those parts are fetched again in the new language.
    for (const String& part : qx::Content::GetLangDependentParts()) info.SetValue(part, L"unknown");
    changes |= CHANGE_SAVE | CHANGE_RESTART_LAUNCHER;
  }
  // The result of this first call decides whether the chain counts as changed. The second call
  // comes before the save, the third in pvt_ApplyAtOnce, after the update was told to shut down.
  if (options.content && info.GetChainsConfig().SetPreferredChain(*options.content, true, false)) {
    info.GetChainsConfig().SetPreferredChain(*options.content, false, true);
    changes |= CHANGE_SAVE | CHANGE_STOP_UPDATE | CHANGE_CHAIN;
  }
  return changes;
}

void OptionsCommand::pvt_ApplyAtOnce(std::uint32_t changes, const PageOptions& options) {
  auto info = LauncherInfoSingle::GetLocked();
  // The content can be dereferenced unchecked: the chain bit is set only when the option holds a
  // value.
  if ((changes & CHANGE_CHAIN) != 0) info->GetChainsConfig().SetPreferredChain(*options.content, false, false);
  if ((changes & CHANGE_SPEED_LIMIT) != 0) {
    // The cast keeps the value: the largest limit PageOptions::Read lets through is 999999 * 1024
    // = 1023998976, below the signed 32-bit maximum of 2147483647.
    const auto limit = static_cast<std::int32_t>(info->GetDownloadingSpeedLimit());
    m_shell.SetDownloadRateLimit(limit);
    PostSetOptDownloadingSpeedLimit(limit);
  }
  if ((changes & CHANGE_SCALING) != 0) m_applyWindowScaling();
  if ((changes & CHANGE_TRAY) != 0 && m_shell.IsTrayCompanionAllowed()) {
    PostSetOptAutoUpdateType(static_cast<std::uint32_t>(info->GetAutoUpdate()));
    m_shell.UpdateTrayStartupEntry();
    PostModifyShutdownTimer(1);
    m_shell.SendTrayCommand(L"sync");
  }
}

void OptionsCommand::pvt_GoOn(std::uint32_t changes, bool updateWasRunning, bool retryWasRunning) {
  // The first matching branch wins. A new port together with a new chain restarts only the
  // launcher. A new speed limit restarts the update only if it ran before and has ended, while a
  // new chain restarts it even if none ran. A zoom change alone just resumes a retry that was
  // waiting.
  if ((changes & CHANGE_RESTART_LAUNCHER) != 0) {
    m_timers.StopShutdownTimer();
    ScheduleRestartLauncher(kRestartDelayMs, false, nullptr);
  } else if ((updateWasRunning && !m_update.IsUpdateRunning()) || (changes & CHANGE_CHAIN) != 0) {
    m_timers.StopShutdownTimer();
    m_update.RestartUpdate();
  } else if (retryWasRunning) {
    m_timers.StartRetryTimer();
  }
}
