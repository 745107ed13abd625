#pragma once
// Text encodings. Wide text on Linux is UTF-32 (one wchar_t per code point);
// files that are UTF-16 by format are written through ToUtf16Le.
#include <string>
#include <string_view>

namespace qx::platform {

// UTF-8 to wide text. Invalid sequences become U+FFFD, as the system's
// default-code-page conversion does; ok (when given) tells whether all was valid.
std::wstring FromUtf8(std::string_view bytes, bool* ok = nullptr);

// Wide text to UTF-8, without byte-order mark. A surrogate pair held in two
// units is joined; a lone surrogate or an invalid value becomes U+FFFD, so what
// leaves for others (statistics, requests, written XML) is always valid UTF-8.
std::string ToUtf8(std::wstring_view text);

// File names, paths, program arguments and environment values are bytes that need
// not be UTF-8. These two map them to wide text and back without loss: a byte
// 0x80..0xFF that is not part of valid UTF-8 becomes the unit U+DC80..U+DCFF and
// that unit becomes the byte again. Other lone surrogates become U+FFFD on the way out.
std::wstring FromSystemBytes(std::string_view bytes);
std::string ToSystemBytes(std::wstring_view text);
// The text with each such unit written as "\xFF", for readers that need valid Unicode
// and should still see which byte stood there (the log).
std::wstring ShowEscapedBytes(std::wstring_view text);

// Wide text as UTF-16 code units, and as their little-endian bytes.
std::u16string ToUtf16(std::wstring_view text);
std::string ToUtf16LeBytes(std::wstring_view text);
// UTF-16 code units back to wide text (pairs joined, lone surrogates to U+FFFD).
std::wstring FromUtf16(std::u16string_view units);

// Case mapping by the Unicode rules of the C.UTF-8 locale; the length never changes.
void ToLowerInPlace(std::wstring& text);
void ToUpperInPlace(std::wstring& text);
wchar_t ToLower(wchar_t c);
wchar_t ToUpper(wchar_t c);

}  // namespace qx::platform
