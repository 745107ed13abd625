/*
 * Numbers names through one locked map that lasts for the whole process; 0 means no number was
 * given.
 */
#include "RegisteredMessages.h"

#include <map>
#include <mutex>
#include <string>

std::uint32_t RegisterWindowMessage(const wchar_t* name) {
  static std::mutex lock;
  static std::map<std::wstring, std::uint32_t> numbers;
  if (name == nullptr || *name == L'\0') return 0;
  std::lock_guard guard(lock);
  if (numbers.size() >= 0x4000u && numbers.find(name) == numbers.end()) return 0;  // the range is used up
  // A known name keeps its number, as emplace changes nothing then; the third new name gets
  // 0xC002.
  return numbers.emplace(name, 0xC000u + static_cast<std::uint32_t>(numbers.size())).first->second;
}
