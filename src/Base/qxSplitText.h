#pragma once
// Cutting a text into words at any character of a separator set. Empty words are
// never made: leading, trailing and repeated separators are skipped.
#include <cstdint>
#include <list>
#include <set>
#include <vector>

#include "Base/qxString.h"

namespace qx::utils {

namespace detail {

// The whole word as a decimal number with an optional sign whose digits fit in
// 32 bits; a minus gives the two's complement.
bool ParseWordNumber(const String& word, std::uint32_t& number);

// Lists and vectors of texts keep the words in order.
template <typename Container>
struct SplitCollector {
  static bool Add(Container& words, String word) {
    words.push_back(std::move(word));
    return true;
  }
};

template <>
struct SplitCollector<std::set<String>> {
  static bool Add(std::set<String>& words, String word) {
    words.insert(std::move(word));
    return true;
  }
};

template <>
struct SplitCollector<std::vector<std::uint32_t>> {
  static bool Add(std::vector<std::uint32_t>& numbers, const String& word) {
    std::uint32_t number = 0;
    if (!ParseWordNumber(word, number)) return false;
    numbers.push_back(number);
    return true;
  }
};

}  // namespace detail

// Texts keep their order (a set orders and merges them); numbers that fail to
// convert are left out and set the error flag, the others still go in.
template <typename Container>
Container SplitText(String text, const String& separators, bool* error = nullptr) {
  Container words;
  bool failed = false;
  std::size_t pos = 0;
  for (;;) {
    pos = text.find_first_not_of(separators, pos);
    if (pos == std::wstring::npos) break;
    const std::size_t end = text.find_first_of(separators, pos);
    String word(text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos));
    if (!detail::SplitCollector<Container>::Add(words, std::move(word))) failed = true;
    if (end == std::wstring::npos) break;
    pos = end;
  }
  if (error) *error = failed;
  return words;
}

}  // namespace qx::utils
