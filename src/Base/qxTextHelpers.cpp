/*
 * Converts text between the forms the launcher needs: UTF-8 bytes to wide text, error codes to
 * messages, plain text to HTML or script escapes and back, and sizes and hashes to printable
 * strings. The functions keep no state between calls, and the larger ones build on the smaller:
 * error formatting goes through the code translation, and dialog paths through the HTML escaping.
 * Null text is treated as empty by the escaping functions, while malformed UTF-8 throws.
 */
#include "Base/qxTextHelpers.h"

#include <boost/uuid/detail/sha1.hpp>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "Platform/Errors.h"

namespace qx::utils {

std::wstring DecodeUtf8(const std::string& bytes) {
  const auto fail = [] { throw std::logic_error("not a UTF-8 string"); };
  std::wstring out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i++]);
    std::uint32_t value = 0;
    int extra = 0;
    if (lead < 0x80) {
      value = lead;
    } else if (lead < 0xC0) {
      fail();
    } else if (lead < 0xE0) {
      // The mask keeps the payload bits of the lead byte; each continuation byte then adds six
      // more. For C3 A9 that is 3, then (3 << 6) | 0x29 = 0xE9.
      value = lead & 0x1F, extra = 1;
    } else if (lead < 0xF0) {
      value = lead & 0x0F, extra = 2;
    } else if (lead < 0xF8) {
      value = lead & 0x07, extra = 3;
    } else {
      fail();
    }
    for (int k = 0; k < extra; ++k) {
      if (i >= bytes.size()) fail();
      const unsigned char cont = static_cast<unsigned char>(bytes[i++]);
      if (cont < 0x80 || cont > 0xBF) fail();
      value = (value << 6) | (cont & 0x3F);
    }
    // Surrogate values and values past the last Unicode code point are refused even when their
    // bytes are well formed.
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) fail();
    // Wide text holds one code point per character here.
    out.push_back(static_cast<wchar_t>(value));
  }
  return out;
}

bool Win32FromHResult(std::uint32_t code, std::uint32_t& win32) {
  if (code == 0) {
    win32 = 0;
    return true;
  }
  // Facility 7 marks a wrapped Win32 error, whose code is the low 16 bits: 0x80070005 gives 5. For
  // any other nonzero code the function returns false and leaves win32 untouched.
  if (((code >> 16) & 0x1FFFu) == 7u) {
    win32 = code & 0xFFFFu;
    return true;
  }
  return false;
}

String GetSystemErrorText(std::uint32_t code) {
  std::uint32_t win32 = 0;
  String text = platform::SystemErrorMessage(Win32FromHResult(code, win32) ? win32 : code);
  // Line breaks at either end are cut so the message can be embedded in a single line.
  text.Trim(L"\r\n");
  return text;
}

String FormatErrorText(const wchar_t* prefix, std::uint32_t code) {
  const String error = String::Format(L"Error(0x%08lx): %s", code, GetSystemErrorText(code));
  if (prefix && *prefix) return String::Format(L"%s. %s", prefix, error);
  return error;
}

std::wstring WrapDialogPath(const wchar_t* path) {
  String p(path);
  // Drops the long-path prefix, so \\?\C:\a is shown as C:\a. It has to happen before the
  // escaping, which works on the text to be displayed.
  p.TrimLeft(L"\\?");
  return L"<span class=\"ui-dialog-path\">" + EscapeHtml(p) + L"</span>";
}

String EscapeHtml(const wchar_t* text) {
  String escaped;
  for (const wchar_t* c = text ? text : L""; *c; ++c) {
    switch (*c) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      case L'"': escaped += L"&quot;"; break;
      case L'\'': escaped += L"&#39;"; break;
      default: escaped += *c;
    }
  }
  return escaped;
}

String HtmlToPlainText(const wchar_t* html) {
  static const std::pair<const wchar_t*, wchar_t> kReferences[] = {
      {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&#39;", L'\''}};
  const std::wstring text = html ? html : L"";
  String plain;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == L'<') {
      const std::size_t close = text.find(L'>', at);
      // A '<' that is never closed is no tag, so the rest is kept literally, references included.
      if (close == std::wstring::npos) {
        plain += text.substr(at);
        break;
      }
      std::wstring name = text.substr(at + 1, close - at - 1);
      for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
      if (name == L"br" || name == L"br/" || name == L"br /") plain += L'\n';
      at = close + 1;
      continue;
    }
    bool replaced = false;
    if (text[at] == L'&') {
      for (const auto& [reference, character] : kReferences) {
        if (text.compare(at, std::wcslen(reference), reference) == 0) {
          plain += character;
          // Moving past the whole reference means its result is not scanned again: "&amp;lt;"
          // becomes "&lt;", not "<".
          at += std::wcslen(reference);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) plain += text[at++];
  }
  return plain;
}

String EscapeScriptString(const wchar_t* text) {
  static constexpr std::wstring_view kPlain = L"-_.~:/?#[]@!$*+,;=%";
  String escaped;
  for (const wchar_t* c = text ? text : L""; *c; ++c) {
    const bool alnum = (*c >= L'a' && *c <= L'z') || (*c >= L'A' && *c <= L'Z') || (*c >= L'0' && *c <= L'9');
    if (alnum || kPlain.find(*c) != std::wstring_view::npos) {
      escaped += *c;
      continue;
    }
    // Characters beyond the basic plane go as their UTF-16 pair.
    const auto value = static_cast<std::uint32_t>(*c);
    const auto unit = [&escaped](std::uint32_t u) { escaped += String::Format(L"\\u%04x", u); };
    if (value > 0xFFFF) {
      // For 0x1F600 the offset is 0xF600, whose upper bits give 0xD83D and whose low ten bits give
      // 0xDE00.
      unit(0xD800 + ((value - 0x10000) >> 10));
      unit(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      unit(value);
    }
  }
  return escaped;
}

std::wstring FormatSize(std::uint32_t bytes, const wchar_t* suffix) {
  // Below 1 MiB the size is shown in KB: 1536 gives "1.50KB" and 1048576 gives "1.00MB".
  const bool kilo = bytes < 0x100000u;
  const double quotient = kilo ? bytes / 1024.0 : bytes / static_cast<double>(0x100000);
  return String::Format(L"%.2f%s%s", quotient, kilo ? L"KB" : L"MB", suffix ? suffix : L"");
}

std::string Sha1Hex(const void* bytes, std::size_t length) {
  boost::uuids::detail::sha1 sha;
  sha.process_bytes(bytes, length);
  unsigned int digest[5] = {};
  sha.get_digest(digest);
  char text[41];
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X%08X", digest[0], digest[1], digest[3], digest[3], digest[4]);
  return std::string(text, 40);
}

String WidenString(const std::string& narrow) {
  String wide;
  wide.reserve(narrow.size());
  // Each byte becomes one character with no UTF-8 decoding. The cast through unsigned char keeps
  // bytes from 0x80 up in the range 0x80 to 0xFF instead of sign-extending them.
  for (char c : narrow) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

}  // namespace qx::utils
