#pragma once
// The only way from a worker thread to the main window: each function posts one
// registered message to the application's main window and returns at once;
// the window's handler turns it into one page call or window operation on the
// UI thread. With no application object or no main window nothing is posted.
//
// Texts for the status line and the message boxes are HTML: the page shows them
// as markup (line breaks, links, the path span). A plain value (a file name, a
// system error text) goes in through qx::utils::EscapeHtml, a path through
// qx::utils::WrapDialogPath. Titles, progress texts and ids are plain text.
#include <cstdint>

#include "Base/qxString.h"

void PostRestartLauncher(bool filesStaged, const wchar_t* version);
void PostSetDynCont(const wchar_t* url);
void PostSetDynContHtml(const wchar_t* html);
void PostSetCarousel(const wchar_t* html);
// supportLink: 0 none; 1, 2 and 3 append the customer-support link.
void PostSetStatusMsg(const wchar_t* text, std::uint32_t statusType, std::int32_t supportLink);
void PostSetProgressBar(std::int32_t progress, const wchar_t* stats, const wchar_t* speed);
void PostSetProgressButton(std::uint32_t buttonType, bool delayed);
void PostSetLaunchButtonEnabled(bool enabled);
void PostCloseClientAlert();
void PostUpdateContentList();
void PostSetOptAutoUpdateType(std::uint32_t type);
void PostSetOptDownloadingSpeedLimit(std::int32_t limit);
void PostSetOptWindowScaling(std::int32_t scale);
void PostShowMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType);
void PostShowTrackableMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType,
                                 const wchar_t* boxId);
void PostHideTrackableMessageBox(const wchar_t* boxId);
void PostShowRestartMsg();
void PostCloseRestartMsg();
void PostSetApplicationIcon(std::uint32_t iconId);
void PostCloseLauncher(std::uint32_t exitCode);
void PostRestartRetryTimer();
// command 0 to 3 (the idle-shutdown timer's commands).
void PostModifyShutdownTimer(std::uint32_t command);
void PostShutdownTimerExpired(bool phase);
void PostUpdateDisplayRecoveryState();

// The failed look: error status with the text, empty progress, the retry button, the failed icon.
void PostFailedState(const wchar_t* text);
void PostLaunchButtonState(bool enabled);
// Joins the non-empty texts with "<br>" (the tail always ends the text), adds
// the support link when asked for, and shows it in a page message box.
void ComposeMessageBox(const wchar_t* title, const wchar_t* first, const wchar_t* second, const wchar_t* third,
                       const wchar_t* tail, std::uint32_t boxType, std::int32_t supportLink);
void ShowWarningBox(const wchar_t* title, const wchar_t* text);
void ShowCriticalBox(const wchar_t* title, const wchar_t* text, const wchar_t* secondText, const wchar_t* tail,
                     std::int32_t supportLink);
void PostCriticalError(const wchar_t* title, const wchar_t* text, std::int32_t supportLink);
// The launcher could not be updated: the launch button off, the restart message closed,
// the failed state and the critical error "UPDATE_ERROR_LAUNCHER".
void PostLauncherUpdateFailed();
// Shows the restart message, then restarts the launcher after the delay.
void ScheduleRestartLauncher(std::uint32_t delayMs, bool filesStaged, const wchar_t* version);

// The localized text of an id in the user's language, English as fallback.
qx::String LocalizedText(const wchar_t* id);
