/*
 * Packs each request into the two integers of a window message: numbers and flags go in directly,
 * while texts travel as one allocated block whose address is wParam. Post sends the plain messages
 * and PostBlock the ones with texts, and both end in QXFrameWnd::PostToMainWindow. The later
 * functions build on the single posts, composing HTML text or sending several messages for one
 * visible change. No state is kept here; the texts and the support link come from the localized
 * resources and LauncherWndServices.
 */
#include "Window/PostFunctions.h"

#include <functional>

#include "Config/qxCurrentLanguage.h"
#include "Config/qxLocalizedResources.h"
#include "Window/LauncherWndServices.h"
#include "Window/PageVocabulary.h"
#include "Window/QXFrameWnd.h"
#include "Window/RegisteredMessages.h"
#include "Window/TextBlock.h"

namespace {

// The result of the post can be ignored here because these messages carry only numbers, so a
// failed post leaves nothing to free.
void Post(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
  QXFrameWnd::PostToMainWindow(message, wParam, lParam);
}

// Posts a message carrying a block; the block is freed when the post fails or
// the message is never handled.
void PostBlock(std::uint32_t message, wchar_t* block, std::intptr_t lParam) {
  // Without a block there is no text to show, so the message is dropped instead of arriving with
  // wParam 0.
  if (block == nullptr) return;
  const auto param = reinterpret_cast<std::uintptr_t>(block);
  // After a successful post the block belongs to the message and must not be touched here. The
  // discard function runs only when no handler was reached, so a handler that does run has to free
  // the block itself.
  if (!QXFrameWnd::PostToMainWindow(message, param, lParam, &FreeTextBlockParam)) FreeTextBlock(block);
}

// With text "A" and link "L" the result is "A<br>L"; with an empty text it is just "L", without a
// leading break. When the services give no link for the number, the text comes back unchanged.
qx::String SupportLinkAppended(const wchar_t* text, std::int32_t supportLink) {
  qx::String composed(text);
  if (const auto link = LauncherWndServices::Current().GetCustomerSupportLink(supportLink)) {
    if (!composed.empty()) composed += L"<br>";
    composed += *link;
  }
  return composed;
}

}  // namespace

qx::String LocalizedText(const wchar_t* id) {
  const qx::String lang = qx::utils::GetCurrentLanguage();
  return qx::utils::LocalizedResources::Instance().GetText(id, lang, L"en");
}

void PostRestartLauncher(bool filesStaged, const wchar_t* version) {
  const std::intptr_t flag = filesStaged ? 1 : 0;
  // A restart without a version is sent with wParam 0. It cannot go through PostBlock, which drops
  // a message that has no block.
  if (version == nullptr) {
    Post(QX_ON_RESTART_LAUNCHER_EVT, 0, flag);
    return;
  }
  PostBlock(QX_ON_RESTART_LAUNCHER_EVT, MakeSingleBlock(version), flag);
}

void PostSetDynCont(const wchar_t* url) { PostBlock(QX_ON_SET_DYNCONT_EVT, MakeSingleBlock(url), 0); }

void PostSetDynContHtml(const wchar_t* html) { PostBlock(QX_ON_SET_DYNCONT_HTML_EVT, MakeSingleBlock(html), 0); }

void PostSetCarousel(const wchar_t* html) { PostBlock(QX_ON_SET_CAROUSEL_EVT, MakeSingleBlock(html), 0); }

// The block takes wParam, so the status type travels in lParam. The link is joined to the text
// beforehand and needs no parameter of its own.
void PostSetStatusMsg(const wchar_t* text, std::uint32_t statusType, std::int32_t supportLink) {
  const qx::String composed = SupportLinkAppended(text, supportLink);
  PostBlock(QX_ON_SET_STATUS_MSG_EVT, MakeSingleBlock(composed), static_cast<std::intptr_t>(statusType));
}

// Both texts share one block because only wParam can carry an address; the progress number uses
// lParam.
void PostSetProgressBar(std::int32_t progress, const wchar_t* stats, const wchar_t* speed) {
  PostBlock(QX_ON_SET_PROGRESSBAR_EVT, MakePairBlock(stats, speed), progress);
}

void PostSetProgressButton(std::uint32_t buttonType, bool delayed) {
  Post(QX_ON_SET_PROGRESSBUTTON_EVT, buttonType, delayed ? 1 : 0);
}

void PostSetLaunchButtonEnabled(bool enabled) { Post(QX_ON_SET_LAUNCHBUTTON_ENABLED_EVT, enabled ? 1 : 0); }

void PostCloseClientAlert() { Post(QX_ON_CLOSE_CLIENT_ALERT); }

void PostUpdateContentList() { Post(QX_ON_UPDATE_CONTENT_LIST_EVT); }

void PostSetOptAutoUpdateType(std::uint32_t type) { Post(QX_ON_SET_OPT_AUTOUPDATE_TYPE, type); }

void PostSetOptDownloadingSpeedLimit(std::int32_t limit) {
  // The cast through uint32 keeps a negative limit from being sign-extended: where uintptr_t has
  // 64 bits, -1 is sent as 0xFFFFFFFF and not as sixteen F digits.
  Post(QX_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(limit)));
}

void PostSetOptWindowScaling(std::int32_t scale) {
  // Same cast as for the speed limit, so the scale keeps its 32-bit pattern.
  Post(QX_WM_SET_OPT_WINDOWN_SCALING, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(scale)));
}

void PostShowMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType) {
  PostBlock(QX_ON_SHOW_MESSAGEBOX, MakePairBlock(title, text), static_cast<std::intptr_t>(boxType));
}

void PostShowTrackableMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType,
                                 const wchar_t* boxId) {
  // The box id is the third text in the block; PostHideTrackableMessageBox names the box by the
  // same id.
  PostBlock(QX_ON_SHOW_TRACKABLE_MESSAGEBOX, MakeTripleBlock(title, text, boxId), static_cast<std::intptr_t>(boxType));
}

void PostHideTrackableMessageBox(const wchar_t* boxId) {
  PostBlock(QX_ON_HIDE_TRACKABLE_MESSAGEBOX, MakeSingleBlock(boxId), 0);
}

void PostShowRestartMsg() { Post(QX_ON_SHOW_RESTARTMSG); }

void PostCloseRestartMsg() { Post(QX_ON_CLOSE_RESTARTMSG); }

void PostSetApplicationIcon(std::uint32_t iconId) { Post(QX_ON_SET_APPLICATION_ICON, iconId); }

void PostCloseLauncher(std::uint32_t exitCode) { Post(QX_ON_CLOSE_LAUNCHER, exitCode); }

void PostRestartRetryTimer() { Post(QX_ON_RESTART_RETRY_TIMER); }

void PostModifyShutdownTimer(std::uint32_t command) { Post(QX_ON_MODIFY_SHUTDOWN_TIMER, command); }

void PostShutdownTimerExpired(bool phase) { Post(QX_ON_SHUTDOWN_TIMER_EXPIRED, phase ? 1 : 0); }

void PostUpdateDisplayRecoveryState() { Post(QX_ON_UPDATE_DISPLAY_RECOVERY_STATE); }

// These are four separate messages, so the window may handle others between them. Support link 0
// keeps the status text free of a link.
void PostFailedState(const wchar_t* text) {
  PostSetStatusMsg(text, STATUS_TYPE_ERROR, 0);
  PostSetProgressBar(0, L"", nullptr);
  PostSetProgressButton(PROGRESS_BUTTON_RETRY, false);
  PostSetApplicationIcon(APPLICATION_ICON_FAILED);
}

void PostLaunchButtonState(bool enabled) {
  PostSetLaunchButtonEnabled(enabled);
  // Only turning the button off closes the client alert; turning it on leaves an open alert alone.
  if (!enabled) PostCloseClientAlert();
}

// Each of the first three texts brings its own break when it is not empty. First "F", second "S",
// an empty third and tail "T" give "F<br>S<br>T".
void ComposeMessageBox(const wchar_t* title, const wchar_t* first, const wchar_t* second, const wchar_t* third,
                       const wchar_t* tail, std::uint32_t boxType, std::int32_t supportLink) {
  qx::String a(second);
  if (!a.empty()) a += L"<br>";
  qx::String b(third);
  if (!b.empty()) b += L"<br>";
  b += qx::String(tail);
  qx::String text(first);
  if (!text.empty()) text += L"<br>";
  text += a;
  text += b;
  // The support link is added last, so it stands below the tail.
  PostShowMessageBox(title, SupportLinkAppended(text, supportLink), boxType);
}

void ShowWarningBox(const wchar_t* title, const wchar_t* text) {
  ComposeMessageBox(title, LocalizedText(L"WARNING_TITLE"), text, nullptr, LocalizedText(L"ERROR_FOOTER"),
                    MBF_OK | MBF_ICONWARNING, 0);
}

void ShowCriticalBox(const wchar_t* title, const wchar_t* text, const wchar_t* secondText, const wchar_t* tail,
                     std::int32_t supportLink) {
  ComposeMessageBox(title, LocalizedText(L"ERROR_CRITICAL_TITLE"), text, secondText, tail, MBF_OK | MBF_ICONERROR,
                    supportLink);
}

void PostCriticalError(const wchar_t* title, const wchar_t* text, std::int32_t supportLink) {
  ShowCriticalBox(title, text, LocalizedText(L"ERROR_CRITICAL_MSG"), LocalizedText(L"ERROR_FOOTER"), supportLink);
}

void PostLauncherUpdateFailed() {
  // Passing false also closes the client alert.
  PostLaunchButtonState(false);
  PostCloseRestartMsg();
  PostFailedState(LocalizedText(L"UPDATE_STATE_CANCELED"));
  PostCriticalError(LocalizedText(L"UPDATE_PROCESS"), LocalizedText(L"UPDATE_ERROR_LAUNCHER"), 0);
}

void ScheduleRestartLauncher(std::uint32_t delayMs, bool filesStaged, const wchar_t* version) {
  PostShowRestartMsg();
  // The flag travels only together with a version.
  std::function<void()> restart;
  if (version == nullptr) {
    restart = [] { PostRestartLauncher(false, nullptr); };
  } else {
    // The closure holds its own string, since the caller's pointer may no longer be valid when the
    // timer fires.
    restart = [filesStaged, staged = qx::String(version)] { PostRestartLauncher(filesStaged, staged); };
  }
  LauncherWndServices::Current().StartOneShotTimer(delayMs, std::move(restart));
}
