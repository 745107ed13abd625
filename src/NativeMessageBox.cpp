/*
 * Composes the text of system message boxes and shows them through the current window system. The
 * warning and critical boxes only choose texts and an icon; both end in ShowLinesMessageBox.
 */
#include "NativeMessageBox.h"

#include "PostFunctions.h"

using qx::String;
using BoxIcon = qx::platform::WindowSystem::BoxIcon;

void ShowLinesMessageBox(const wchar_t* caption, const wchar_t* line1, const wchar_t* line2, const wchar_t* line3,
                         BoxIcon icon) {
  // All three places are filled even when a line is empty, so a box without footer ends in a line
  // break.
  const String text = String::Format(L"%s\r\n%s\r\n%s", String(line1), String(line2), String(line3));
  qx::platform::WindowSystem::Current().ShowMessageBox(String(caption), text, icon);
}

void ShowNativeWarningBox(const wchar_t* text, bool withFooter) {
  ShowLinesMessageBox(LocalizedText(L"ALTV_APP_TITLE"), LocalizedText(L"WARNING_TITLE"), text,
                      withFooter ? LocalizedText(L"ERROR_FOOTER") : String(), BoxIcon::Warning);
}

void ShowNativeCriticalBox(const wchar_t* text, bool withFooter) {
  // The body carries two lines in one place, so a critical box with footer shows four.
  const String body = String::Format(L"%s\r\n%s", String(text), LocalizedText(L"ERROR_CRITICAL_MSG"));
  ShowLinesMessageBox(LocalizedText(L"ALTV_APP_TITLE"), LocalizedText(L"ERROR_CRITICAL_TITLE"), body,
                      withFooter ? LocalizedText(L"ERROR_FOOTER") : String(), BoxIcon::Error);
}
