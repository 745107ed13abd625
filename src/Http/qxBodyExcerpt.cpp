/*
 * Cuts reply bodies down for the log.
 */
#include "Http/qxBodyExcerpt.h"

namespace qx::http {
namespace {

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string BodyExcerpt(std::string_view body) {
  if (body.size() <= kBodyExcerptBytes) return std::string(body);
  // body[cut] is the first byte left out: if byte 2048 continues a character begun at 2047, the
  // cut moves to 2047.
  std::size_t cut = kBodyExcerptBytes;
  // A sequence cut short would be garbled: end before its first byte.
  while (cut > 0 && IsContinuation(body[cut])) --cut;
  return std::string(body.substr(0, cut)) + " ... (" + std::to_string(body.size()) + " bytes in all)";
}

std::string ErrorBodyLine(std::string_view body) {
  std::string text(body.substr(0, kBodyExcerptBytes));
  text = text.substr(0, text.find('\0'));
  std::size_t at = 0;
  while ((at = text.find("\r\n", at)) != std::string::npos) {
    text.replace(at, 2, " | ");
    // Skips the three bytes just written, so the search resumes behind them.
    at += 3;
  }
  return text;
}

}  // namespace qx::http
