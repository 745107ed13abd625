#pragma once
// Posting to a window by its post handle (QXFrameWnd::GetPostHandle): how threads that
// only hold a handle, such as the named events' watchers, reach a frame window.
#include "Base/WindowMessagePoster.h"
#include "Window/QXFrameWnd.h"

class QXFrameWndPoster : public WindowMessagePoster {
 public:
  bool IsWindow(WindowHandle window) const override;
  bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
};
