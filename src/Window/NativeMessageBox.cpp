/*
 * Shows the launcher's native message boxes through the window system and, when the console switch
 * is on, repeats their text on standard error. The warning and critical boxes build their lines
 * and pass through ShowLinesMessageBox, while NativeMessageBoxAsker takes Win32-style flags and
 * returns an answer. Both write the echo before they show the box, so the text is out even while
 * the box waits. Page texts and logged errors have console entries of their own that open no box.
 */
#include "Window/NativeMessageBox.h"

#include <atomic>
#include <cstdio>

#include "Base/qxLog.h"
#include "Base/qxTextHelpers.h"
#include "Window/PostFunctions.h"

using qx::String;
using BoxIcon = qx::platform::WindowSystem::BoxIcon;

namespace {

std::atomic<bool> gOnConsole{false};
// Set while a box's own log line is written: its text follows on standard error whole.
thread_local bool tLoggingBox = false;

// The caption (when there is one) and the text, on standard error.
void WriteOnConsole(const String& caption, const String& text) {
  // Drops the carriage returns that the boxes put into their line ends: "a\r\nb" is written as
  // "a\nb".
  String plain;
  for (const wchar_t c : text) {
    if (c != L'\r') plain.push_back(c);
  }
  if (caption.empty()) {
    std::fprintf(stderr, "%s\n", plain.ToUtf8().c_str());
  } else {
    std::fprintf(stderr, "%s\n%s\n", caption.ToUtf8().c_str(), plain.ToUtf8().c_str());
  }
  std::fflush(stderr);
}

// The box's text where a display is missing: one log line, and the lines on standard error.
void EchoOnConsole(const String& caption, const String& text, BoxIcon icon) {
  if (!gOnConsole.load()) return;
  // A log entry has to stay on one line, so "a\r\nb" becomes "a b" here.
  String oneLine;
  for (const wchar_t c : text) {
    if (c != L'\r') oneLine.push_back(c == L'\n' ? L' ' : c);
  }
  const std::int32_t level = icon == BoxIcon::Error ? LOG_ERROR : icon == BoxIcon::Warning ? LOG_WARNING : LOG_INFO;
  // Keeps ShowLogErrorOnConsole quiet while this line is logged; otherwise an error box could
  // appear twice on the console. The flag belongs to the thread, so errors logged meanwhile by
  // other threads still show.
  tLoggingBox = true;
  Log(level, String::Format(L"Message box \"%s\": %s", caption, oneLine));
  tLoggingBox = false;
  WriteOnConsole(caption, text);
}

}  // namespace

void SetMessageBoxesOnConsole(bool onConsole) { gOnConsole.store(onConsole); }

bool AreMessageBoxesOnConsole() { return gOnConsole.load(); }

void ShowPageTextOnConsole(const wchar_t* caption, const wchar_t* html) {
  if (!gOnConsole.load()) return;
  WriteOnConsole(qx::utils::PlainTextOfHtml(caption), qx::utils::PlainTextOfHtml(html));
}

void ShowLogErrorOnConsole(const wchar_t* text) {
  if (!gOnConsole.load() || tLoggingBox) return;
  WriteOnConsole(String(), String::Format(L"ERROR: %s", String(text)));
}

void ShowLinesMessageBox(const wchar_t* caption, const wchar_t* line1, const wchar_t* line2, const wchar_t* line3,
                         BoxIcon icon) {
  // An empty third line still leaves the line end before it, so a box without a footer ends in a
  // line break.
  const String text = String::Format(L"%s\r\n%s\r\n%s", String(line1), String(line2), String(line3));
  EchoOnConsole(String(caption), text, icon);
  qx::platform::WindowSystem::Current().ShowMessageBox(String(caption), text, icon);
}

void ShowNativeWarningBox(const wchar_t* text, bool withFooter) {
  ShowLinesMessageBox(LocalizedText(L"ALTV_APP_TITLE"), LocalizedText(L"WARNING_TITLE"), text,
                      withFooter ? LocalizedText(L"ERROR_FOOTER") : String(), BoxIcon::Warning);
}

void ShowNativeCriticalBox(const wchar_t* text, bool withFooter) {
  // The text and the general critical message share the second line's place, so this box has four
  // lines with its title and footer.
  const String body = String::Format(L"%s\r\n%s", String(text), LocalizedText(L"ERROR_CRITICAL_MSG"));
  ShowLinesMessageBox(LocalizedText(L"ALTV_APP_TITLE"), LocalizedText(L"ERROR_CRITICAL_TITLE"), body,
                      withFooter ? LocalizedText(L"ERROR_FOOTER") : String(), BoxIcon::Error);
}

std::int32_t NativeMessageBoxAsker::MessageBox(WindowHandle, const wchar_t* text, const wchar_t* caption,
                                               std::uint32_t type) {
  const BoxIcon icon = (type & MB_ICONERROR) != 0 ? BoxIcon::Error : BoxIcon::Information;
  EchoOnConsole(String(caption), String(text), icon);
  qx::platform::WindowSystem& system = qx::platform::WindowSystem::Current();
  // The low four bits choose the buttons and the icon bits lie above them: 0x11 is OK and Cancel
  // with the error icon. Other button sets get a plain box and the answer IDOK.
  if ((type & 0xFu) == MB_OKCANCEL) return system.AskOkCancel(String(caption), String(text), icon) ? IDOK : IDCANCEL;
  system.ShowMessageBox(String(caption), String(text), icon);
  return IDOK;
}
