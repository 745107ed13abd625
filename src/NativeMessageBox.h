#pragma once
// Message boxes of the system, for the start-up before any page exists. Modal
// on the calling thread; their answer is not used.
#include "Platform/WindowSystem.h"

// The three lines joined by line breaks, in a box without owner.
void ShowLinesMessageBox(const wchar_t* caption, const wchar_t* line1, const wchar_t* line2, const wchar_t* line3,
                         qx::platform::WindowSystem::BoxIcon icon);
// "ALTV_APP_TITLE" box: "WARNING_TITLE", the text, and "ERROR_FOOTER" when asked for.
void ShowNativeWarningBox(const wchar_t* text, bool withFooter);
// "ALTV_APP_TITLE" box: "ERROR_CRITICAL_TITLE", the text with "ERROR_CRITICAL_MSG", and "ERROR_FOOTER" when asked for.
void ShowNativeCriticalBox(const wchar_t* text, bool withFooter);
