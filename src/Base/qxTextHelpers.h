#pragma once
// Text helpers shared by every subsystem: strict UTF-8 decoding, system error
// texts, the error-dialog path span, byte counts and the SHA-1 hex form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/qxString.h"

namespace qx::utils {

// Strict UTF-8 decoding; throws std::logic_error "not a UTF-8 string".
// Overlong forms are accepted, surrogates and values above U+10FFFF are not.
std::wstring DecodeUtf8(const std::string& bytes);

// The Windows error inside an HRESULT of facility 7 (or 0 for 0); false otherwise.
bool Win32FromHResult(std::uint32_t code, std::uint32_t& win32);
// The system's text for a code, CR/LF trimmed; empty when it has none.
String GetSystemErrorText(std::uint32_t code);
// "Error(0x%08lx): %s" with the code's text, behind "prefix. " when a prefix is given.
String FormatErrorText(const wchar_t* prefix, std::uint32_t code);
// The path without leading backslashes and question marks, in the error dialogs'
// span; the path is escaped, since the page shows the span as HTML.
std::wstring WrapDialogPath(const wchar_t* path);
// Plain text made safe to stand inside HTML: & < > " ' become character references.
String EscapeHtml(const wchar_t* text);
// The page's text as a person reads it outside the page: each line break tag (<br>, in
// any case) becomes a line end, other tags go, and the references EscapeHtml makes
// become their characters again.
String HtmlToPlainText(const wchar_t* html);
// Text for the inside of a quoted script string: everything but letters, digits
// and the characters of a plain URL as \uXXXX, so it can close no quote or tag.
String EscapeScriptString(const wchar_t* text);
// "1.50KB", "1.00MB", then the suffix.
std::wstring FormatSize(std::uint32_t bytes, const wchar_t* suffix = nullptr);
// SHA-1 printed from the digest words 0, 1, 3, 3, 4 (the form stored ids and
// registry value names have): 40 upper-case hex digits.
std::string Sha1Hex(const void* bytes, std::size_t length);

// Each byte becomes one wide character of the same value; for ASCII texts only.
String WidenString(const std::string& narrow);

}  // namespace qx::utils
