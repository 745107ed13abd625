#pragma once
// How threads other than the UI thread reach a window: by posting a message to its
// queue. A window is named by a handle that stays safe to use after the window has
// gone (posting to it then fails). The window layer implements the poster; tests use
// a fake.
#include <cstdint>

using WindowHandle = std::uintptr_t;  // 0: no window

class WindowMessagePoster {
 public:
  virtual ~WindowMessagePoster() = default;
  // Whether the window still exists.
  virtual bool IsWindow(WindowHandle window) const = 0;
  // Queues the message for the window's thread; false when the window has gone.
  virtual bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) = 0;

  // The process's poster; null until the window layer sets one.
  static WindowMessagePoster* Current();
  static void SetCurrent(WindowMessagePoster* poster);
};
