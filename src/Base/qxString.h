#pragma once
// qx::String: the launcher's text. A standard wide string with printf-style
// formatting that keeps the Windows meaning of the conversions (%s takes wide
// text, %I64u, %lx with 32-bit values, positional %1$s), case conversion,
// trimming by an explicit set, and conversion to and from UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace qx {

// One argument of a format. Built implicitly from numbers, texts and pointers so
// that String::Format is type-safe: a mismatch is a format error, never a crash.
class FormatArg {
 public:
  enum class Kind { None, Signed, Unsigned, Double, WideText, NarrowText, Pointer };

  FormatArg() = default;
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : pvt_kind(Kind::Signed), pvt_signed(static_cast<std::int64_t>(v)) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
  FormatArg(T v) : pvt_kind(Kind::Unsigned), pvt_unsigned(static_cast<std::uint64_t>(v)) {}
  template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
  FormatArg(T v) : pvt_kind(Kind::Double), pvt_double(static_cast<double>(v)) {}
  FormatArg(const wchar_t* text);
  FormatArg(const std::wstring& text) : pvt_kind(Kind::WideText), pvt_wide(text.c_str()), pvt_length(text.size()) {}
  FormatArg(std::wstring_view text) : pvt_kind(Kind::WideText), pvt_wide(text.data()), pvt_length(text.size()) {}
  FormatArg(const char* text);
  FormatArg(const std::string& text) : pvt_kind(Kind::NarrowText), pvt_narrow(text.c_str()), pvt_length(text.size()) {}
  FormatArg(const void* p) : pvt_kind(Kind::Pointer), pvt_unsigned(reinterpret_cast<std::uintptr_t>(p)) {}
  FormatArg(std::nullptr_t) : pvt_kind(Kind::Pointer), pvt_unsigned(0) {}

  Kind GetKind() const { return pvt_kind; }
  std::int64_t AsSigned() const;
  std::uint64_t AsUnsigned() const;
  double AsDouble() const { return pvt_kind == Kind::Double ? pvt_double : static_cast<double>(AsSigned()); }
  const wchar_t* Wide() const { return pvt_wide; }
  const char* Narrow() const { return pvt_narrow; }
  std::size_t Length() const { return pvt_length; }

 private:
  Kind pvt_kind = Kind::None;
  std::int64_t pvt_signed = 0;
  std::uint64_t pvt_unsigned = 0;
  double pvt_double = 0;
  const wchar_t* pvt_wide = nullptr;
  const char* pvt_narrow = nullptr;
  std::size_t pvt_length = 0;
};

class String : public std::wstring {
 public:
  String() = default;
  String(const wchar_t* text);  // null gives the empty text
  String(const char* text);     // UTF-8 (the default code page here); null gives the empty text
  String(const wchar_t* text, size_type count) : std::wstring(text ? text : L"", text ? count : 0) {}
  String(size_type count, wchar_t c) : std::wstring(count, c) {}
  String(const std::wstring& text) : std::wstring(text) {}
  String(std::wstring&& text) noexcept : std::wstring(std::move(text)) {}
  explicit String(std::wstring_view text) : std::wstring(text) {}
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  String(It first, It last) : std::wstring(first, last) {}

  operator const wchar_t*() const { return c_str(); }

  String& MakeLower();
  String& MakeUpper();
  String& TrimLeft(const wchar_t* set);
  String& TrimRight(const wchar_t* set);
  String& Trim(const wchar_t* set);

  // Replaces the contents with the formatted text; a malformed format, a missing
  // argument or an argument of the wrong kind leaves the text empty.
  String& FormatV(const wchar_t* format, std::span<const FormatArg> args);

  template <typename... Args>
  static String Format(const wchar_t* format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    String result;
    result.FormatV(format, std::span<const FormatArg>(list, sizeof...(Args)));
    return result;
  }

  // The text in UTF-8, up to the first zero character.
  std::string ToUtf8() const;
};

// The arguments a format takes, one letter per argument in argument order:
// 's' text, 'd' integer (also characters, pointers and '*' widths), 'f'
// floating point, '-' a position that no conversion uses. Two formats that give
// the same letters accept the same arguments. False for a malformed format.
bool FormatArgumentKinds(const wchar_t* format, std::wstring& kinds);

}  // namespace qx
