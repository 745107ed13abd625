/*
 * Converts text between UTF-8, UTF-16 and wide strings, and maps letter case. Both readers of
 * UTF-8 share DecodeUtf8 and differ only in the callback for an invalid sequence: FromUtf8 writes
 * one U+FFFD, FromSystemBytes one escape unit per byte. On the way out, ForEachCodePoint joins
 * pairs and replaces bad values before ToUtf8 and ToUtf16 encode them. ToSystemBytes therefore
 * takes the escape units out first, since ToUtf8 would turn them into U+FFFD.
 */
#include "Platform/Text.h"

#include <locale.h>
#include <wctype.h>

namespace qx::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC takes this branch: E0 | 2, 80 | 02 and 80 | 2C give the bytes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Calls f with each code point of a wide text, joining surrogate pairs.
template <typename F>
void ForEachCodePoint(std::wstring_view text, F f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      char32_t low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 10000 + (3D << 10) + 200 = U+1F600. A high surrogate without a low one
        // after it is replaced below, and the next unit is then looked at on its own.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
    f(c);
  }
}

locale_t Utf8Locale() {
  // Made once, on the first call, and kept for the life of the process; the plain C locale stands
  // in when C.UTF-8 cannot be had.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

// Decodes UTF-8; each byte of an invalid sequence goes to onInvalid, which may append
// one unit for the whole sequence (strict) or one per byte (lossless).
template <typename OnInvalid>
std::wstring DecodeUtf8(std::string_view bytes, OnInvalid onInvalid) {
  std::wstring out;
  // Enough for the whole result: no byte yields more than one unit, with either callback.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    int extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 could only begin overlong forms and F5 upwards only values past U+10FFFF, so they
    // are refused as lead bytes, like a stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
      onInvalid(out, bytes.substr(i, 1));
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool good = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= bytes.size()) { good = false; break; }
      const unsigned char cont = static_cast<unsigned char>(bytes[j]);
      if ((cont & 0xC0) != 0x80) { good = false; break; }
      value = (value << 6) | (cont & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates must be
    // refused too: ED B2 80 would decode to U+DC80, which ToSystemBytes would write back as the
    // single byte 80.
    if (!good || value < minimum || value > 0x10FFFF || IsSurrogate(value)) {
      // In E2 82 41 the scan stops at 41, so E2 82 is reported as one invalid sequence and 41 is
      // decoded next as an ordinary A.
      onInvalid(out, bytes.substr(i, j - i));
      i = j;  // past the lead byte and the continuation bytes seen so far
      continue;
    }
    out.push_back(static_cast<wchar_t>(value));
    i = j;
  }
  return out;
}

constexpr char32_t kEscapeBase = 0xDC00;

// Whether a unit stands for an undecodable byte of a system text.
bool IsEscapedByte(wchar_t unit) {
  const auto c = static_cast<char32_t>(unit);
  // Only the upper half is needed, because a byte below 0x80 decodes as itself and is never part
  // of an invalid sequence.
  return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF;
}

}  // namespace

std::wstring FromUtf8(std::string_view bytes, bool* ok) {
  bool valid = true;
  std::wstring out = DecodeUtf8(bytes, [&](std::wstring& text, std::string_view) {
    valid = false;
    text.push_back(static_cast<wchar_t>(kReplacement));
  });
  if (ok) *ok = valid;
  return out;
}

std::wstring FromSystemBytes(std::string_view bytes) {
  return DecodeUtf8(bytes, [](std::wstring& text, std::string_view invalid) {
    for (const char b : invalid) text.push_back(static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(b)));
  });
}

std::string ToSystemBytes(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // Runs of ordinary text go through the UTF-8 encoder; each escaped unit is its byte.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The extra pass at the text's size flushes the last run. Two escaped units side by side, or
    // one at the end, just leave an empty run.
    if (i < text.size() && !IsEscapedByte(text[i])) continue;
    out += ToUtf8(text.substr(start, i - start));
    // U+DCE9 becomes the byte E9.
    if (i < text.size()) out.push_back(static_cast<char>(static_cast<char32_t>(text[i]) - kEscapeBase));
    start = i + 1;
  }
  return out;
}

std::wstring ShowEscapedBytes(std::wstring_view text) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    if (!IsEscapedByte(c)) {
      out.push_back(c);
      continue;
    }
    // U+DCE9 is shown as \xE9. A backslash already in the text is copied unchanged, so this form
    // cannot be mapped back reliably.
    const auto byte = static_cast<unsigned>(static_cast<char32_t>(c) - kEscapeBase);
    out += L"\\x";
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t c) { AppendUtf8(out, c); });
  return out;
}

std::u16string ToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t c) {
    if (c >= 0x10000) {
      // For U+1F600 the rest is F600: its upper ten bits, 3D, give D83D and its lower ten, 200,
      // give DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  });
  return out;
}

std::string ToUtf16LeBytes(std::wstring_view text) {
  const std::u16string units = ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    // Low byte first whatever the machine's own order, and no byte-order mark: U+20AC becomes AC
    // 20.
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

std::wstring FromUtf16(std::u16string_view units) {
  std::wstring out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // The bound is tested before the next unit is read, so a high surrogate at the very end falls
    // to the branch below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (IsSurrogate(c)) {
      c = kReplacement;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

// The locale is passed explicitly, so the process's own locale setting does not change the result.
wchar_t ToLower(wchar_t c) { return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), Utf8Locale())); }
wchar_t ToUpper(wchar_t c) { return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), Utf8Locale())); }

void ToLowerInPlace(std::wstring& text) {
  for (wchar_t& c : text) c = ToLower(c);
}

void ToUpperInPlace(std::wstring& text) {
  for (wchar_t& c : text) c = ToUpper(c);
}

}  // namespace qx::platform
