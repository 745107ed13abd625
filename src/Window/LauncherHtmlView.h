#pragma once
// The main window's view: only the program's own res:// pages and "about:blank"
// load in it. Every other top-level navigation and every new window goes to the
// main window as WM_USER_ON_REDIRECT, which opens the address outside.
#include "Window/qxHtmlView.h"

class LauncherHtmlView : public qxHtmlView {
 public:
  using qxHtmlView::qxHtmlView;

  static bool IsOwnPage(const std::wstring& url);

 protected:
  bool OnBeforeNavigate(const qx::platform::NavigationRequest& request) override;
  void OnNewWindow(const std::wstring& url) override;
  void OnDocumentComplete(const qx::platform::DocumentInfo& info) override;

 private:
  void pvt_Redirect(const std::wstring& url);
};
