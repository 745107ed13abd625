#pragma once
// Message boxes of the system, for the start-up before any page exists. Modal
// on the calling thread; their answer is not used.
#include <cstdint>

#include "Base/MessageBoxAsker.h"
#include "Platform/WindowSystem.h"

// The three lines joined by line breaks, in a box without owner.
void ShowLinesMessageBox(const wchar_t* caption, const wchar_t* line1, const wchar_t* line2, const wchar_t* line3,
                         qx::platform::WindowSystem::BoxIcon icon);
// "ALTV_APP_TITLE" box: "WARNING_TITLE", the text, and "ERROR_FOOTER" when asked for.
void ShowNativeWarningBox(const wchar_t* text, bool withFooter);
// "ALTV_APP_TITLE" box: "ERROR_CRITICAL_TITLE", the text with "ERROR_CRITICAL_MSG", and "ERROR_FOOTER" when asked for.
void ShowNativeCriticalBox(const wchar_t* text, bool withFooter);

// Without a display nobody sees a box: the start-up then has every box's text written
// to the log and to standard error as well.
void SetMessageBoxesOnConsole(bool onConsole);
bool AreMessageBoxesOnConsole();
// There too, on standard error only: what the page shows the player as a failure (a
// status line, or a box with its caption), its markup made plain text, and the errors
// the log records (the log's error echo, qx::SetLogErrorEcho). Nothing with a display.
void ShowPageTextOnConsole(const wchar_t* caption, const wchar_t* html);
void ShowLogErrorOnConsole(const wchar_t* text);

// The questions outside the page (the restart offer after a crash) in boxes of the
// window system: OK and Cancel when asked for, else OK alone.
class NativeMessageBoxAsker : public MessageBoxAsker {
 public:
  std::int32_t MessageBox(WindowHandle owner, const wchar_t* text, const wchar_t* caption,
                          std::uint32_t type) override;
};
