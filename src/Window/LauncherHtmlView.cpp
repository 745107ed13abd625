/*
 * Sorts navigations by address: top-level moves away from the program's own pages are cancelled
 * and posted to the main window, while frames go on to the base view's own handling.
 */
#include "Window/LauncherHtmlView.h"

#include "Window/QXFrameWnd.h"
#include "Window/RegisteredMessages.h"

namespace {

// Searching backwards from position 0 can only match at the start, so this is a case-sensitive
// prefix test.
bool StartsWithResScheme(const std::wstring& url) { return url.rfind(L"res://", 0) == 0; }

}  // namespace

bool LauncherHtmlView::IsOwnPage(const std::wstring& url) { return StartsWithResScheme(url) || url == L"about:blank"; }

bool LauncherHtmlView::OnBeforeNavigate(const qx::platform::NavigationRequest& request) {
  if (request.topLevel && !IsOwnPage(request.url)) {
    pvt_Redirect(request.url);
    return false;
  }
  return qxHtmlView::OnBeforeNavigate(request);
}

void LauncherHtmlView::OnNewWindow(const std::wstring& url) { pvt_Redirect(url); }

void LauncherHtmlView::OnDocumentComplete(const qx::platform::DocumentInfo& info) {
  // Documents from elsewhere (frames) neither size the window nor answer calls.
  if (StartsWithResScheme(info.url)) qxHtmlView::OnDocumentComplete(info);
}

void LauncherHtmlView::pvt_Redirect(const std::wstring& url) {
  // The message carries this heap copy as a number; discard knows how to free it, and a refused
  // post leaves it to be deleted here.
  auto* text = new qx::String(url);
  const auto discard = [](std::uintptr_t p) { delete reinterpret_cast<qx::String*>(p); };
  if (!Parent().PostMessage(WM_USER_ON_REDIRECT, reinterpret_cast<std::uintptr_t>(text), 0, discard)) delete text;
}
