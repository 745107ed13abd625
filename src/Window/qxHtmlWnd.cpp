/*
 * Builds a frame with its page view, filters browser input and follows the size the page declares.
 * The view posts WM_USER_DOCUMENT_COMPLETE to this frame, whose handler then reads size and title
 * back from the view. SetHtmlViewScaling zooms and resizes the same window for a step.
 */
#include "Window/qxHtmlWnd.h"

#include "Config/qxWindowScaling.h"
#include "Window/RegisteredMessages.h"

using qx::platform::InputEvent;

qxHtmlWnd::qxHtmlWnd(bool noView) : pvt_noView(noView) {
  SetHandler(WM_USER_DOCUMENT_COMPLETE, [this](std::uintptr_t, std::intptr_t) {
    OnDocumentComplete();
    return 0;
  });
}

qxHtmlWnd::~qxHtmlWnd() = default;

bool qxHtmlWnd::Create(QXFrameWnd* parent) {
  pvt_parent = parent;
  if (!CreateFrame(parent)) return false;
  if (!pvt_noView) {
    // The view is made inside the frame, so this must follow CreateFrame; a view that cannot be
    // created does not make Create fail.
    pvt_view = CreateView();
    if (pvt_view) pvt_view->Create(*GetFrame());
  }
  GetFrame()->Show(qx::platform::FrameWindow::ShowMode::Normal);
  return true;
}

bool qxHtmlWnd::CreateWnd(QXFrameWnd*) { return false; }

std::unique_ptr<qxHtmlView> qxHtmlWnd::CreateView() { return std::make_unique<qxHtmlView>(*this); }

bool qxHtmlWnd::PreTranslateInput(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::KeyDown:
      if (event.control && (event.key == 'N' || event.key == 'P' || event.key == 'O' || event.key == 'L')) return true;
      if (event.key == InputEvent::kKeyF1 || event.key == InputEvent::kKeyF1 + 4) return true;
      break;
    // Press, release and double click are swallowed alike, so the page sees no half of a middle
    // click.
    case InputEvent::Kind::ButtonDown:
    case InputEvent::Kind::ButtonUp:
    case InputEvent::Kind::ButtonDoubleClick:
      if (event.button == 2) return true;
      break;
    default:
      break;
  }
  return QXFrameWnd::PreTranslateInput(event);
}

void qxHtmlWnd::OnDocumentComplete() {
  if (!pvt_view) return;
  SetWindowSize(pvt_view->GetDocumentWidth(), pvt_view->GetDocumentHeight());
  if (IsWindow()) GetFrame()->SetTitle(pvt_view->GetTitle());
}

void qxHtmlWnd::OnDestroy() {
  // The page engine goes with the frame; nothing may call into it afterwards.
  pvt_view.reset();
}

namespace qx::utils {

bool SetHtmlViewScaling(QXFrameWnd* frame, std::int32_t step) {
  auto* html = dynamic_cast<qxHtmlWnd*>(frame);
  if (html == nullptr || html->GetView() == nullptr || !IsHtmlZoomSupported()) return false;
  // The zoom goes first, so a refusal leaves size and position alone.
  if (!html->GetView()->SetZoom(GetScaleFactor(step))) return false;
  // Scaled from the page's own size, not the window's current one, so applying a step twice does
  // not compound.
  html->SetWindowSize(ScaleSize(html->GetDocumentWidth(), step), ScaleSize(html->GetDocumentHeight(), step));
  html->CenterWindow();
  return true;
}

}  // namespace qx::utils
