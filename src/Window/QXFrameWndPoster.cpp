/*
 * Forwards the handle check and the post to static functions of QXFrameWnd, so a poster object
 * holds no state.
 */
#include "Window/QXFrameWndPoster.h"

bool QXFrameWndPoster::IsWindow(WindowHandle window) const { return QXFrameWnd::IsHandleWindow(window); }

bool QXFrameWndPoster::PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam) {
  return QXFrameWnd::PostToHandle(window, message, wParam, lParam);
}
