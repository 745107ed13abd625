/*
 * Turns server URLs into the UTF-8 web seed list, with the copies of one URL next to each other.
 */
#include "Torrent/WebSeedUrls.h"

#include <algorithm>

namespace qx::ptp {

std::vector<std::string> ExpandWebSeeds(const std::vector<String>& urls, std::int32_t seedCount) {
  const std::int32_t copies = std::clamp(seedCount, 1, kMaxSeedCopies);
  std::vector<std::string> expanded;
  for (const String& url : urls) {
    if (url.empty()) continue;
    // A single copy keeps its URL unchanged, without a seed number, so the address matches the one
    // given.
    if (copies == 1) {
      expanded.push_back(url.ToUtf8());
      continue;
    }
    const wchar_t separator = url.find(L'?') == String::npos ? L'?' : L'&';
    for (std::int32_t n = 1; n <= copies; ++n) {
      expanded.push_back(String::Format(L"%s%cseed=%u", url.c_str(), separator, static_cast<unsigned>(n)).ToUtf8());
    }
  }
  return expanded;
}

}  // namespace qx::ptp
