#pragma once
// Addresses the page (or a navigation of its view) asks to have opened outside
// the launcher: only web addresses, mail addresses made safe as mailto: URIs,
// and files of the game folder. Each is handed to the desktop; nothing that
// takes it is logged.
#include <string>

#include "Base/qxString.h"

// An absolute http or https address (the scheme in any case): the only
// addresses the page may have opened outside.
bool IsWebAddress(const std::wstring& text);
// The file URI of a page's local link: its path variables expanded ("%NAME%"),
// "\" read as "/". Empty when it does not expand or does not lie inside the game
// folder (WORKING_DIR) once ".." and links are resolved.
qx::String LocalFileUri(const wchar_t* text);
// "mailto:" and the addresses, with everything that could make a header or a
// query of the URI percent-encoded.
qx::String MailToUri(const qx::String& addresses);

// Hands an address to the desktop; logs when nothing takes it.
void OpenOutside(const qx::String& uri);
// Opens a web address; anything else is logged and not opened.
void OpenWebAddress(const qx::String& uri);
// Opens a file of the game folder; anything else is logged and not opened.
void OpenLocalFile(const qx::String& file);
