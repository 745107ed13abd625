#include "Window/RegisteredMessages.h"

#include <map>
#include <mutex>
#include <string>

namespace {

constexpr std::uint32_t kFirstMessage = 0xC000;
constexpr std::uint32_t kLastMessage = 0xFFFF;

struct MessageTable {
  std::mutex lock;
  std::map<std::wstring, std::uint32_t> numbers;
};

// Built on first use, so that the message constants of every file may be
// initialised before main in any order.
MessageTable& Table() {
  static MessageTable* table = new MessageTable;  // lives until the process ends; numbers never go away
  return *table;
}

}  // namespace

std::uint32_t RegisterWindowMessage(const wchar_t* name) {
  if (name == nullptr || *name == L'\0') return 0;
  MessageTable& table = Table();
  std::lock_guard<std::mutex> lock(table.lock);
  const auto found = table.numbers.find(name);
  if (found != table.numbers.end()) return found->second;
  const std::uint32_t number = kFirstMessage + static_cast<std::uint32_t>(table.numbers.size());
  if (number > kLastMessage) return 0;
  table.numbers.emplace(name, number);
  return number;
}
