#pragma once
// Native message boxes, for the few questions asked outside the page. The window layer
// implements the asker; tests use a fake.
#include <cstdint>

#include "Base/WindowMessagePoster.h"

// Buttons and icons, and the answers, with their Windows values.
enum MESSAGE_BOX_TYPE : std::uint32_t {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ICONERROR = 0x10,
};

enum MESSAGE_BOX_ANSWER : std::int32_t {
  IDOK = 1,
  IDCANCEL = 2,
};

class MessageBoxAsker {
 public:
  virtual ~MessageBoxAsker() = default;
  // Shows the box (owner 0: none) and waits for the answer.
  virtual std::int32_t MessageBox(WindowHandle owner, const wchar_t* text, const wchar_t* caption,
                                  std::uint32_t type) = 0;

  // The process's asker; null until the window layer sets one.
  static MessageBoxAsker* Current();
  static void SetCurrent(MessageBoxAsker* asker);
};
