#include "Base/qxTextHelpers.h"

#include <boost/uuid/detail/sha1.hpp>
#include <cstdio>
#include <optional>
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
  if (((code >> 16) & 0x1FFFu) == 7u) {
    win32 = code & 0xFFFFu;
    return true;
  }
  return false;
}

String GetSystemErrorText(std::uint32_t code) {
  std::uint32_t win32 = 0;
  String text = platform::SystemErrorMessage(Win32FromHResult(code, win32) ? win32 : code);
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

namespace {

// The character a reference names ("amp", "#39", "#x27"); none for one it does not know.
std::optional<wchar_t> ReferencedCharacter(std::wstring_view name) {
  static constexpr std::pair<std::wstring_view, wchar_t> kNamed[] = {
      {L"amp", L'&'}, {L"lt", L'<'}, {L"gt", L'>'}, {L"quot", L'"'}, {L"apos", L'\''}, {L"nbsp", L' '}};
  for (const auto& [known, character] : kNamed) {
    if (name == known) return character;
  }
  if (name.size() < 2 || name[0] != L'#') return std::nullopt;
  const bool hex = name[1] == L'x' || name[1] == L'X';
  const std::wstring_view digits = name.substr(hex ? 2 : 1);
  std::uint32_t value = 0;
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  for (const wchar_t digit : digits) {
    const int v = digit >= L'0' && digit <= L'9'   ? digit - L'0'
                  : hex && digit >= L'a' && digit <= L'f' ? digit - L'a' + 10
                  : hex && digit >= L'A' && digit <= L'F' ? digit - L'A' + 10
                                                          : -1;
    if (v < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<wchar_t>(value);
}

bool IsLineBreakTag(std::wstring_view tag) {
  if (tag.size() < 2 || (tag[0] != L'b' && tag[0] != L'B') || (tag[1] != L'r' && tag[1] != L'R')) return false;
  return tag.size() == 2 || tag[2] == L'/' || tag[2] == L' ' || tag[2] == L'\t';
}

}  // namespace

String PlainTextOfHtml(const wchar_t* html) {
  const std::wstring_view text(html != nullptr ? html : L"");
  String plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const wchar_t c = text[at];
    if (c == L'<') {
      const std::size_t end = text.find(L'>', at);
      if (end == std::wstring_view::npos) {
        plain += text.substr(at);
        break;
      }
      if (IsLineBreakTag(text.substr(at + 1, end - at - 1))) plain += L'\n';
      at = end;
      continue;
    }
    if (c == L'&') {
      const std::size_t end = text.find(L';', at);
      if (end != std::wstring_view::npos) {
        if (const auto character = ReferencedCharacter(text.substr(at + 1, end - at - 1))) {
          plain += *character;
          at = end;
          continue;
        }
      }
    }
    plain += c;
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
      unit(0xD800 + ((value - 0x10000) >> 10));
      unit(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      unit(value);
    }
  }
  return escaped;
}

std::wstring FormatSize(std::uint32_t bytes, const wchar_t* suffix) {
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
  for (char c : narrow) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

}  // namespace qx::utils
