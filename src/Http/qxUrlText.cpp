#include "Http/qxUrlText.h"

#include <cctype>
#include <cstring>

namespace qx::http {
namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool StandsAsItIs(const std::string& url, std::size_t at) {
  const auto c = static_cast<unsigned char>(url[at]);
  if (c <= 0x20 || c >= 0x7F) return false;
  if (c == '%') return at + 2 < url.size() && IsHex(url[at + 1]) && IsHex(url[at + 2]);
  return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

}  // namespace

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
    escaped += kHex[c >> 4];
    escaped += kHex[c & 0x0F];
  }
  return escaped;
}

}  // namespace qx::http
