/*
 * Makes raw addresses fit for a URL and tells web addresses from those of other schemes. Escaping
 * goes byte by byte, so a two-byte UTF-8 character becomes two %XX groups.
 */
#include "Http/qxUrlText.h"

#include <cctype>
#include <cstring>

namespace qx::http {
namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool StandsAsItIs(const std::string& url, std::size_t at) {
  const auto c = static_cast<unsigned char>(url[at]);
  if (c <= 0x20 || c >= 0x7F) return false;
  // "%20" stays, while the "%" of "100%" or "%zz" becomes "%25".
  if (c == '%') return at + 2 < url.size() && IsHex(url[at + 1]) && IsHex(url[at + 2]);
  return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool HasWebScheme(std::string_view url) {
  std::size_t end = 0;
  while (end < url.size() && IsSchemeChar(url[end])) ++end;
  // No scheme is found when the leading run is empty, is not ended by a colon or does not begin
  // with a letter: "example.com/a" stops at the slash and passes.
  if (end == 0 || end == url.size() || url[end] != ':' || std::isalpha(static_cast<unsigned char>(url[0])) == 0)
    return true;
  std::string scheme(url.substr(0, end));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

std::string EscapeUrlText(const std::string& url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (StandsAsItIs(url, i)) {
      escaped += url[i];
      continue;
    }
    const auto c = static_cast<unsigned char>(url[i]);
    escaped += '%';
    // High half first: a blank, 0x20, gives "%20".
    escaped += kHex[c >> 4];
    escaped += kHex[c & 0x0F];
  }
  return escaped;
}

}  // namespace qx::http
