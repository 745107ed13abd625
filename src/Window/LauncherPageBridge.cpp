/*
 * Turns each request of the host into one script call: the values become texts, and Call hands
 * them with the function's name to the view. The names and the order of the arguments must match
 * what the page expects. The operations drop the result of Call, so their callers do not learn
 * whether the page was reached. Some of them add values from the window's services, such as the
 * content list, the installation id or the slides folder. The only state kept is the shutdown
 * message flag, which pairs its show with its close.
 */
#include "Window/LauncherPageBridge.h"

#include "Window/LauncherWndServices.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/qxHtmlWnd.h"

using qx::String;

// A host without a view gives false here, before anything is called through it.
bool LauncherPageBridge::Call(const wchar_t* name, const std::vector<String>& args) {
  return m_host.GetView() && m_host.GetView()->CallScript(name, args);
}

void LauncherPageBridge::SetStatusMsg(const wchar_t* text, std::uint32_t statusType) {
  Call(L"setStatusMsg", {String(text), StatusTypeName(statusType)});
}

void LauncherPageBridge::SetProgress(std::int32_t percent, const wchar_t* stats, const wchar_t* speed) {
  Call(L"setProgress", {FormatDecimal(percent), String(stats), String(speed)});
}

void LauncherPageBridge::SetProgressButton(std::uint32_t buttonType, bool delayed) {
  UpdateContentList();
  Call(L"setProgressButton", {ProgressButtonName(buttonType), FlagText(delayed)});
}

void LauncherPageBridge::SetLaunchButtonEnabled(bool enabled) {
  UpdateContentList();
  Call(L"setLaunchButtonEnabled", {FlagText(enabled)});
}

void LauncherPageBridge::UpdateContentList() { Call(L"updateContentList", {LauncherWndServices::Current().BuildContentList()}); }

// Two separate answers reach the page: whether the recovery is shown at all, which the services
// decide, and whether it can be used now, which the caller decides. ShowHideName takes a number,
// so shown is passed as 1 and hidden as 0.
void LauncherPageBridge::SetDisplayRecovery(bool enabled) {
  const bool shown = LauncherWndServices::Current().IsIntegrityRecoveryShown();
  Call(L"setDisplayRecovery", {ShowHideName(shown ? 1 : 0), FlagText(enabled)});
}

// Unlike the status and button types, the box type goes as a number and not as a word, so 4
// arrives as "4".
void LauncherPageBridge::ShowMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType) {
  Call(L"ShowMessageBox", {String(title), String(text), FormatDecimal(static_cast<std::int32_t>(boxType))});
}

// The id goes last; HideTrackableMessageBox must later send the same text to name this box.
void LauncherPageBridge::ShowTrackableMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType,
                                                 const wchar_t* id) {
  Call(L"ShowTrackableMessageBox",
       {String(title), String(text), FormatDecimal(static_cast<std::int32_t>(boxType)), String(id)});
}

void LauncherPageBridge::HideTrackableMessageBox(const wchar_t* id) { Call(L"HideTrackableMessageBox", {String(id)}); }

void LauncherPageBridge::ShowRestartMsg() { Call(L"ShowRestartMsg", {}); }

void LauncherPageBridge::CloseRestartMsg() { Call(L"CloseRestartMsg", {}); }

void LauncherPageBridge::ShowShutdownMsg() {
  Call(L"ShowShutdownMsg", {});
  // Set whether or not the page took the call, so the matching close is sent in either case.
  m_shutdownMsgShown = true;
}

void LauncherPageBridge::CloseShutdownMsg() {
  if (!m_shutdownMsgShown) return;
  Call(L"CloseShutdownMsg", {});
  // Cleared so that a second close sends nothing until the message is shown again.
  m_shutdownMsgShown = false;
}

void LauncherPageBridge::CloseClientAlertPermanently() { Call(L"CloseClientAlertPermanently", {}); }

void LauncherPageBridge::SetDynamicContent(const wchar_t* html) {
  Call(L"setDynamicContent", {String(html), LauncherWndServices::Current().GetInstallationId()});
}

void LauncherPageBridge::SetCarousel(const wchar_t* html) {
  Call(L"setCarousel", {String(html), LauncherWndServices::Current().GetSlidesFolder()});
}

void LauncherPageBridge::SetWindowScaling(std::int32_t scale) { Call(L"setWindowScaling", {FormatDecimal(scale)}); }

void LauncherPageBridge::SetOptionsDownloadingSpeedLimit(std::int32_t limit) {
  Call(L"setOptionsDownloadingSpeedLimit", {FormatDecimal(limit)});
}

void LauncherPageBridge::SetOptionsAutoUpdateType(std::uint32_t type) {
  Call(L"setOptionsAutoUpdateType", {AutoUpdateTypeName(type)});
}

void LauncherPageBridge::SetOptionsSeedingMode(std::uint32_t mode) {
  Call(L"setOptionsSeedingMode", {EnableDisableName(mode)});
}

void LauncherPageBridge::SetOptionsDisplaySeedingMode(std::uint32_t mode) {
  Call(L"setOptionsDisplaySeedingMode", {ShowHideName(mode)});
}

void LauncherPageBridge::SetOptionsTorrentPort(std::int32_t port) {
  Call(L"setOptionsTorrentPort", {FormatDecimal(port)});
}

void LauncherPageBridge::SetUpdateURL(const wchar_t* url) { Call(L"setUpdateURL", {String(url)}); }

void LauncherPageBridge::SetLaunchCount(std::int32_t count) { Call(L"setLaunchCount", {FormatDecimal(count)}); }

void LauncherPageBridge::InitLaunchTypes(const wchar_t* json) { Call(L"InitLaunchTypes", {String(json)}); }

void LauncherPageBridge::SelectLang(const wchar_t* code) { Call(L"SelectLang", {String(code)}); }

// Joins the codes with commas: "en" and "de" become "en,de", and an empty list still calls the
// page, with an empty text. The comma depends on the text joined so far, so an empty code at the
// front adds none.
void LauncherPageBridge::InitLangs(const std::vector<String>& codes) {
  String joined;
  for (const String& code : codes) {
    if (!joined.empty()) joined += L",";
    joined += code;
  }
  Call(L"InitLangs", {joined});
}

void LauncherPageBridge::InitSpeedLimits() { Call(L"InitSpeedLimits", {BuildSpeedLimitList()}); }

String LauncherPageBridge::BuildSpeedLimitList() {
  static const String kEntry = L"%s=%d";
  static const String kSeparator = L",";
  // Limits in bytes, in the order the page receives them. Zero is not in the table, since it
  // stands for no limit and gets its own entry first.
  static const std::int32_t kLimits[] = {131072,  262144,  524288,   1048576, 2097152,
                                         3145728, 5242880, 10485760, 26214400};
  String list = String::Format(kEntry, LocalizedText(L"UPDATE_PROGRESS_SPEED_WITHOUT_LIMIT"), 0);
  for (const std::int32_t limit : kLimits) {
    // Whole megabytes choose the unit. 524288 gives 0 here, so its label uses the KBS text with
    // 524288 / 1024 = 512; 26214400 gives 25 with the MBS text. The present limits divide evenly;
    // one of 1572864 would be labelled 1, so a new limit should be a whole number of its unit.
    const std::int32_t megabytes = limit / 1048576;
    const String label = megabytes != 0 ? String::Format(LocalizedText(L"UPDATE_PROGRESS_SPEED_INT_MBS"), megabytes)
                                        : String::Format(LocalizedText(L"UPDATE_PROGRESS_SPEED_INT_KBS"), limit / 1024);
    list += kSeparator;
    // The label goes in unescaped, so the localized texts must not contain the separator.
    list += String::Format(kEntry, label, limit);
  }
  return list;
}

void LauncherPageBridge::InitWindowScalingOptions(const String& zoomList) {
  Call(L"initWindowScalingOptions", {zoomList});
}

void LauncherPageBridge::SetAutoUpdateControl(std::uint32_t state, const wchar_t* tooltip) {
  Call(L"setAutoUpdateControl", {AutoUpdateControlName(state), String(tooltip)});
}

// The cases are tried in order: a display setting of 0 wins whatever the user may do, and only
// then does the tray companion's permission choose between enabled and disabled. Only the disabled
// control gets a tooltip text, which tells the reason.
void LauncherPageBridge::InitAutoUpdateControl() {
  if (LauncherWndServices::Current().GetDisplayAutoUpdate() == 0) {
    SetAutoUpdateControl(AUTO_UPDATE_CONTROL_NONE, nullptr);
  } else if (LauncherWndServices::Current().IsTrayCompanionAllowed()) {
    SetAutoUpdateControl(AUTO_UPDATE_CONTROL_ENABLED, nullptr);
  } else {
    SetAutoUpdateControl(AUTO_UPDATE_CONTROL_DISABLED, LocalizedText(L"AUTO_UPDATE_NOTALLOWED_WRONG_USER"));
  }
}

void LauncherPageBridge::SetOpenportsExecutionResult(bool ok, const wchar_t* message) {
  Call(L"setOpenportsExecutionResult", {FlagText(ok), String(message)});
}

// Only puts the question: nothing here closes the window or waits for an answer.
void LauncherPageBridge::AskWindowClose() {
  Call(L"OnWindowClose", {LocalizedText(L"ALTV_APP_TITLE"), LocalizedText(L"APP_WARNING_CLOSE")});
}
