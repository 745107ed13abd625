#pragma once
// A frame window that hosts one HTML view and keeps the page engine from
// acting like a browser: its print, open, new-window, address, help and reload
// keys and the middle mouse button never reach the page.
#include <cstdint>
#include <memory>

#include "Window/QXFrameWnd.h"
#include "Window/qxHtmlView.h"

class qxHtmlWnd;

// How an updater module asks the main window for a window of its own class.
struct qxHtmlWndClass {
  qxHtmlWnd* (*CreateObject)();
};

class qxHtmlWnd : public QXFrameWnd {
 public:
  explicit qxHtmlWnd(bool noView = false);
  ~qxHtmlWnd() override;

  // Makes the frame (owned by the parent when given) and, unless the no-view
  // flag is set, its view; then shows it. False when the frame cannot be made.
  virtual bool Create(QXFrameWnd* parent);
  // Creates the window as a derived class wants it; the base makes none.
  virtual bool CreateWnd(QXFrameWnd* parent);

  qxHtmlView* GetView() const { return pvt_view.get(); }
  QXFrameWnd* GetParentWnd() const { return pvt_parent; }
  std::int32_t GetDocumentWidth() const { return pvt_view ? pvt_view->GetDocumentWidth() : 0; }
  std::int32_t GetDocumentHeight() const { return pvt_view ? pvt_view->GetDocumentHeight() : 0; }

 protected:
  // The view class of this frame.
  virtual std::unique_ptr<qxHtmlView> CreateView();
  bool PreTranslateInput(const qx::platform::InputEvent& event) override;
  // WM_USER_DOCUMENT_COMPLETE: the frame takes the page's size and title.
  virtual void OnDocumentComplete();
  void OnDestroy() override;

 private:
  QXFrameWnd* pvt_parent = nullptr;
  bool pvt_noView;
  std::unique_ptr<qxHtmlView> pvt_view;
};

namespace qx::utils {
// Zooms the frame's page to the step and sizes the frame to the page's size at
// that step, centred; false (the window unchanged) when the frame has no page
// view or the page engine does not take the zoom.
bool SetHtmlViewScaling(QXFrameWnd* frame, std::int32_t step);
}  // namespace qx::utils
