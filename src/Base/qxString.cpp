/*
 * Formats wide text in the manner of printf, but from typed arguments whose kind and number are
 * checked, and supplies String's case, trim and conversion helpers. Parser cuts the format into
 * pieces, literal text or conversions, without seeing the arguments. Renderer then matches each
 * conversion with its arguments and appends the result. FormatV runs both and leaves the empty
 * text if either fails. FormatArgumentKinds runs only the parser, to tell what arguments a format
 * asks for.
 */
#include "Base/qxString.h"

#include <cstdio>
#include <cwchar>
#include <optional>
#include <vector>

#include "Platform/Text.h"

namespace qx {

// A null text gets length 0 and is printed as "(null)".
FormatArg::FormatArg(const wchar_t* text)
    : pvt_kind(Kind::WideText), pvt_wide(text), pvt_length(text ? std::wcslen(text) : 0) {}

FormatArg::FormatArg(const char* text)
    : pvt_kind(Kind::NarrowText), pvt_narrow(text), pvt_length(text ? std::char_traits<char>::length(text) : 0) {}

// A floating value loses its fraction and a text counts as 0; Renderer checks the kind before it
// relies on this.
std::int64_t FormatArg::AsSigned() const {
  switch (pvt_kind) {
    case Kind::Signed: return pvt_signed;
    case Kind::Unsigned:
    case Kind::Pointer: return static_cast<std::int64_t>(pvt_unsigned);
    case Kind::Double: return static_cast<std::int64_t>(pvt_double);
    default: return 0;
  }
}

// The detour through the signed form keeps all 64 bits of an integer, so -1 becomes the largest
// unsigned value.
std::uint64_t FormatArg::AsUnsigned() const { return static_cast<std::uint64_t>(AsSigned()); }

namespace {

// Integer widths of the length modifiers, in the Windows data model (long is 32 bits).
enum class IntSize { Byte, Short, Int, Long64 };

// One parsed conversion. A width is either a number or a '*' argument, not both, and the same
// holds for the precision. Argument indexes count from 0.
struct Conversion {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;           // -1: none
  int widthArg = -1;        // argument index of '*', -1: none
  int precision = -1;       // -1: none
  int precisionArg = -1;
  IntSize size = IntSize::Int;
  bool narrowText = false;  // %S, %hs, %hc: the text or character is narrow
  wchar_t conv = 0;
  int arg = -1;
};

// The literal is a view into the format text, so a piece must not outlive the format.
struct Piece {
  std::wstring_view literal;   // used when conv is empty
  std::optional<Conversion> conversion;
};

// Reads a decimal number; false when none is there or it overflows.
bool ReadNumber(std::wstring_view f, std::size_t& i, int& value) {
  if (i >= f.size() || f[i] < L'0' || f[i] > L'9') return false;
  long long v = 0;
  while (i < f.size() && f[i] >= L'0' && f[i] <= L'9') {
    v = v * 10 + (f[i] - L'0');
    // Checked at each digit, so the sum cannot overflow. The index then still stands on a digit,
    // which is no valid conversion letter, so an oversized width or precision makes the whole
    // format fail.
    if (v > 100000000) return false;
    ++i;
  }
  value = static_cast<int>(v);
  return true;
}

// "N$" after a number: a positional reference.
bool ReadPosition(std::wstring_view f, std::size_t& i, int& position) {
  // Works on a copy of the index: in "%5d" the 5 is no position, and the caller must be able to
  // read it again as the width. "2$" gives index 1.
  std::size_t j = i;
  int n = 0;
  if (ReadNumber(f, j, n) && j < f.size() && f[j] == L'$' && n > 0) {
    position = n - 1;
    i = j + 1;
    return true;
  }
  return false;
}

// Serves a single format, because the reference mode and the next argument index carry over from
// one conversion to the next.
class Parser {
 public:
  explicit Parser(std::wstring_view format) : pvt_f(format) {}

  bool Parse(std::vector<Piece>& pieces) {
    std::size_t i = 0;
    std::size_t literalStart = 0;
    while (i < pvt_f.size()) {
      if (pvt_f[i] != L'%') {
        ++i;
        continue;
      }
      if (i > literalStart) pieces.push_back(Piece{pvt_f.substr(literalStart, i - literalStart), {}});
      ++i;
      if (i < pvt_f.size() && pvt_f[i] == L'%') {
        // "%%" becomes a literal piece that views its second percent sign.
        pieces.push_back(Piece{pvt_f.substr(i, 1), {}});
        ++i;
        literalStart = i;
        continue;
      }
      Conversion c;
      if (!ParseConversion(i, c)) return false;
      pieces.push_back(Piece{{}, c});
      literalStart = i;
    }
    if (literalStart < pvt_f.size()) pieces.push_back(Piece{pvt_f.substr(literalStart), {}});
    return true;
  }

 private:
  // Positional and sequential references may not be mixed.
  bool Claim(bool positional) {
    // The first reference settles the mode for the whole format. "%1$s %s" is refused, and so is
    // "%1$*d", whose star is sequential.
    if (pvt_mode == 0) pvt_mode = positional ? 1 : 2;
    return pvt_mode == (positional ? 1 : 2);
  }

  bool ReadStar(std::size_t& i, int& argIndex) {
    ++i;  // '*'
    int position = 0;
    if (ReadPosition(pvt_f, i, position)) {
      if (!Claim(true)) return false;
      argIndex = position;
    } else {
      if (!Claim(false)) return false;
      // Stars take their arguments before the value does: "%*.*f" uses 0 for the width, 1 for the
      // precision and 2 for the number.
      argIndex = pvt_next++;
    }
    return true;
  }

  bool ParseConversion(std::size_t& i, Conversion& c) {
    int position = -1;
    const bool positional = ReadPosition(pvt_f, i, position);
    for (; i < pvt_f.size(); ++i) {
      const wchar_t ch = pvt_f[i];
      if (ch == L'-') c.left = true;
      else if (ch == L'+') c.plus = true;
      else if (ch == L' ') c.space = true;
      else if (ch == L'#') c.alt = true;
      else if (ch == L'0') c.zero = true;
      else break;
    }
    if (i < pvt_f.size() && pvt_f[i] == L'*') {
      if (!ReadStar(i, c.widthArg)) return false;
    } else {
      // The width is optional, so a failed read is no error here and leaves -1.
      ReadNumber(pvt_f, i, c.width);
    }
    if (i < pvt_f.size() && pvt_f[i] == L'.') {
      ++i;
      if (i < pvt_f.size() && pvt_f[i] == L'*') {
        if (!ReadStar(i, c.precisionArg)) return false;
      } else if (!ReadNumber(pvt_f, i, c.precision)) {
        // A dot without a number means precision 0, as in C.
        c.precision = 0;
      }
    }
    if (!ParseLength(i, c)) return false;
    // A format that ends inside a conversion, such as "100%", is refused.
    if (i >= pvt_f.size()) return false;
    c.conv = pvt_f[i++];
    switch (c.conv) {
      case L'd': case L'i': case L'u': case L'o': case L'x': case L'X':
      case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A':
      case L'p': case L's': case L'c':
        break;
      case L'S': c.conv = L's'; c.narrowText = true; break;
      case L'C': c.conv = L'c'; c.narrowText = true; break;
      default: return false;  // includes %n, which is never honoured
    }
    if (positional) {
      if (!Claim(true)) return false;
      c.arg = position;
    } else {
      if (!Claim(false)) return false;
      c.arg = pvt_next++;
    }
    return true;
  }

  bool ParseLength(std::size_t& i, Conversion& c) {
    auto starts = [&](std::wstring_view s) { return pvt_f.substr(i, s.size()) == s; };
    // Longer modifiers are tested before their own beginnings. If "I" came before "I64", "%I64d"
    // would leave the 6 to be read as the conversion letter.
    if (starts(L"I64")) { c.size = IntSize::Long64; i += 3; }
    else if (starts(L"I32")) { c.size = IntSize::Int; i += 3; }
    else if (starts(L"ll")) { c.size = IntSize::Long64; i += 2; }
    else if (starts(L"hh")) { c.size = IntSize::Byte; i += 2; }
    else if (starts(L"h")) { c.size = IntSize::Short; c.narrowText = true; i += 1; }
    else if (starts(L"l") || starts(L"w")) { c.size = IntSize::Int; i += 1; }
    else if (starts(L"I") || starts(L"z") || starts(L"t") || starts(L"j") || starts(L"q") || starts(L"L")) {
      // These modifiers all select 64 bits, whatever the platform's own type sizes.
      c.size = IntSize::Long64;
      i += 1;
    }
    return true;
  }

  std::wstring_view pvt_f;
  int pvt_mode = 0;  // 0 undecided, 1 positional, 2 sequential
  int pvt_next = 0;
};

std::wstring Widen(const char* ascii) {
  std::wstring out;
  // The cast keeps bytes above 127 from turning negative where char is signed.
  for (const char* p = ascii; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

void Pad(std::wstring& out, std::wstring_view body, int width, bool left) {
  // A width of -1, meaning none, pads nothing. The width is a minimum, so longer text is not cut.
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  const std::size_t fill = body.size() < w ? w - body.size() : 0;
  if (!left) out.append(fill, L' ');
  out.append(body);
  if (left) out.append(fill, L' ');
}

// Builds the narrow C format for one numeric conversion; only flags, numbers and
// a fixed conversion letter go into it.
std::string CFormat(const Conversion& c, int width, int precision, const char* length, char conv) {
  // With left set, width 8, precision 3, length "ll" and letter 'd' the result is "%-8.3lld".
  std::string f = "%";
  if (c.left) f += '-';
  if (c.plus) f += '+';
  if (c.space) f += ' ';
  if (c.alt) f += '#';
  if (c.zero) f += '0';
  if (width >= 0) f += std::to_string(width);
  if (precision >= 0) f += "." + std::to_string(precision);
  f += length;
  f += conv;
  return f;
}

// The format is one conversion built above from a checked conversion text, for an
// argument of the matching type: not a literal, but never outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
std::wstring CPrint(const std::string& format, T value) {
  char small[128];
  // snprintf returns the full length even when the buffer was too small, so a long result can be
  // printed again into one of the right size. 128 characters already need that, as the terminator
  // takes a place too.
  const int n = std::snprintf(small, sizeof small, format.c_str(), value);
  if (n < 0) return std::wstring();
  if (static_cast<std::size_t>(n) < sizeof small) return Widen(small);
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  std::snprintf(big.data(), big.size(), format.c_str(), value);
  return Widen(big.data());
}
#pragma GCC diagnostic pop

// Pointers count as numbers, so the integer conversions accept them.
bool IsNumber(FormatArg::Kind k) {
  return k == FormatArg::Kind::Signed || k == FormatArg::Kind::Unsigned || k == FormatArg::Kind::Pointer;
}

class Renderer {
 public:
  explicit Renderer(std::span<const FormatArg> args) : pvt_args(args) {}

  bool Render(const Conversion& c, std::wstring& out) {
    int width = c.width;
    int precision = c.precision;
    bool left = c.left;
    if (c.widthArg >= 0) {
      const FormatArg* a = Arg(c.widthArg);
      if (!a || !IsNumber(a->GetKind())) return false;
      width = static_cast<int>(a->AsSigned());
      // A negative '*' width means left-aligned, as in C: -8 pads on the right to 8 characters.
      if (width < 0) {
        left = true;
        width = -width;
      }
    }
    if (c.precisionArg >= 0) {
      const FormatArg* a = Arg(c.precisionArg);
      if (!a || !IsNumber(a->GetKind())) return false;
      precision = static_cast<int>(a->AsSigned());
      // A negative '*' precision counts as none given.
      if (precision < 0) precision = -1;
    }
    const FormatArg* a = Arg(c.arg);
    if (!a) return false;
    // The piece is const, so the alignment worked out above goes into a copy that CFormat reads.
    Conversion eff = c;
    eff.left = left;

    switch (c.conv) {
      case L's': return RenderText(*a, width, precision, left, out);
      case L'c': {
        if (!IsNumber(a->GetKind())) return false;
        wchar_t ch = c.narrowText ? static_cast<wchar_t>(static_cast<unsigned char>(a->AsSigned()))
                                  : static_cast<wchar_t>(a->AsSigned());
        Pad(out, std::wstring_view(&ch, 1), width, left);
        return true;
      }
      case L'p': {
        if (!IsNumber(a->GetKind())) return false;
        // Prints 16 upper-case hex digits without "0x". Of the options only width and alignment
        // have an effect, through Pad.
        Pad(out, CPrint(std::string("%016llX"), static_cast<unsigned long long>(a->AsUnsigned())), width, left);
        return true;
      }
      case L'd': case L'i': {
        if (!IsNumber(a->GetKind())) return false;
        // The value is narrowed to the requested size first, so the C format can always use "ll".
        // "%hd" of 70000 prints 4464.
        out += CPrint(CFormat(eff, width, precision, "ll", 'd'), static_cast<long long>(Signed(*a, c.size)));
        return true;
      }
      case L'u': case L'o': case L'x': case L'X': {
        if (!IsNumber(a->GetKind())) return false;
        // Narrowing matters for negative values: "%u" of -1 prints 4294967295, while "%llu" prints
        // 18446744073709551615.
        out += CPrint(CFormat(eff, width, precision, "ll", static_cast<char>(c.conv)),
                      static_cast<unsigned long long>(Unsigned(*a, c.size)));
        return true;
      }
      default: {  // floating point
        // Integers are accepted too and are converted by AsDouble.
        if (a->GetKind() != FormatArg::Kind::Double && !IsNumber(a->GetKind())) return false;
        out += CPrint(CFormat(eff, width, precision, "", static_cast<char>(c.conv)), a->AsDouble());
        return true;
      }
    }
  }

 private:
  const FormatArg* Arg(int index) const {
    // An index without an argument gives null, which makes the whole format fail instead of
    // reading past the span.
    if (index < 0 || static_cast<std::size_t>(index) >= pvt_args.size()) return nullptr;
    return &pvt_args[static_cast<std::size_t>(index)];
  }

  static std::int64_t Signed(const FormatArg& a, IntSize size) {
    const std::int64_t v = a.AsSigned();
    switch (size) {
      case IntSize::Byte: return static_cast<std::int8_t>(v);
      case IntSize::Short: return static_cast<std::int16_t>(v);
      case IntSize::Int: return static_cast<std::int32_t>(v);
      default: return v;
    }
  }

  static std::uint64_t Unsigned(const FormatArg& a, IntSize size) {
    const std::uint64_t v = a.AsUnsigned();
    switch (size) {
      case IntSize::Byte: return static_cast<std::uint8_t>(v);
      case IntSize::Short: return static_cast<std::uint16_t>(v);
      case IntSize::Int: return static_cast<std::uint32_t>(v);
      default: return v;
    }
  }

  static bool RenderText(const FormatArg& a, int width, int precision, bool left, std::wstring& out) {
    std::wstring text;
    switch (a.GetKind()) {
      case FormatArg::Kind::WideText:
        text = a.Wide() ? std::wstring(a.Wide(), a.Length()) : std::wstring(L"(null)");
        break;
      case FormatArg::Kind::NarrowText:
        text = a.Narrow() ? platform::FromUtf8(std::string_view(a.Narrow(), a.Length())) : std::wstring(L"(null)");
        break;
      case FormatArg::Kind::Pointer:
        // A null pointer prints like a null text. Any other pointer is refused, since nothing
        // tells what it points to.
        if (a.AsUnsigned() != 0) return false;
        text = L"(null)";
        break;
      default:
        return false;
    }
    // The cut comes after the conversion to wide text, so the precision counts wide characters
    // even for a UTF-8 argument. It shortens "(null)" as well.
    if (precision >= 0 && static_cast<std::size_t>(precision) < text.size()) text.resize(static_cast<std::size_t>(precision));
    Pad(out, text, width, left);
    return true;
  }

  std::span<const FormatArg> pvt_args;
};

// wcschr also finds the terminator of the set, so without the first test a NUL would count as a
// member.
bool InSet(const wchar_t* set, wchar_t c) { return c != 0 && std::wcschr(set, c) != nullptr; }

}  // namespace

String::String(const wchar_t* text) : std::wstring(text ? text : L"") {}

String::String(const char* text) {
  if (text && *text) assign(platform::FromUtf8(text));
}

String& String::MakeLower() {
  platform::ToLowerInPlace(*this);
  return *this;
}

String& String::MakeUpper() {
  platform::ToUpperInPlace(*this);
  return *this;
}

String& String::TrimLeft(const wchar_t* set) {
  if (empty() || !set) return *this;
  size_type first = 0;
  while (first < size() && InSet(set, (*this)[first])) ++first;
  // A text made only of set characters is left as it is.
  if (first < size() && first > 0) erase(0, first);
  return *this;
}

String& String::TrimRight(const wchar_t* set) {
  if (empty() || !set) return *this;
  size_type end = size();
  while (end > 0 && InSet(set, (*this)[end - 1])) --end;
  erase(end);
  return *this;
}

// A text made only of set characters passes TrimLeft unchanged but is then emptied by TrimRight.
String& String::Trim(const wchar_t* set) {
  TrimLeft(set);
  return TrimRight(set);
}

String& String::FormatV(const wchar_t* format, std::span<const FormatArg> args) {
  // Emptied first, so each early return below leaves the empty text.
  clear();
  if (!format) return *this;
  std::vector<Piece> pieces;
  Parser parser{std::wstring_view(format)};
  if (!parser.Parse(pieces)) return *this;
  // Collected aside and moved in only after the last piece, so a failure halfway leaves no partial
  // text.
  std::wstring out;
  Renderer renderer(args);
  for (const Piece& piece : pieces) {
    if (!piece.conversion) {
      out.append(piece.literal);
    } else if (!renderer.Render(*piece.conversion, out)) {
      return *this;
    }
  }
  assign(std::move(out));
  return *this;
}

// Gives one letter per argument: 'd' for integers, characters, pointers and stars, 's' for text,
// 'f' for floating point. "%*d %s" gives "dds". A format without conversions succeeds with an
// empty result.
bool FormatArgumentKinds(const wchar_t* format, std::wstring& kinds) {
  kinds.clear();
  if (!format) return false;
  std::vector<Piece> pieces;
  Parser parser{std::wstring_view(format)};
  if (!parser.Parse(pieces)) return false;
  const auto use = [&kinds](int index, wchar_t kind) {
    const std::size_t at = static_cast<std::size_t>(index);
    // Arguments that no conversion uses stay '-': "%2$s" gives "-s".
    if (kinds.size() <= at) kinds.resize(at + 1, L'-');
    // An argument used more than once keeps the kind of its last use.
    kinds[at] = kind;
  };
  for (const Piece& piece : pieces) {
    if (!piece.conversion) continue;
    const Conversion& c = *piece.conversion;
    if (c.widthArg >= 0) use(c.widthArg, L'd');
    if (c.precisionArg >= 0) use(c.precisionArg, L'd');
    switch (c.conv) {
      case L's': use(c.arg, L's'); break;
      case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A':
        use(c.arg, L'f');
        break;
      default: use(c.arg, L'd'); break;
    }
  }
  return true;
}

std::string String::ToUtf8() const {
  // Measured from c_str(), so the result ends before the first NUL inside the text.
  const std::wstring_view text(c_str());
  return platform::ToUtf8(text);
}

}  // namespace qx
