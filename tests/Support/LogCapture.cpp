/*
 * Reads the waiting lines of the shared log queue and splits each into level and text. Nothing is
 * cached: every query goes back to the queue, so it also sees lines written since the last one,
 * and clearing affects all users of the queue.
 */
#include "Support/LogCapture.h"

#include <ostream>

#include "Base/LogLineQueue.h"
#include "Platform/Text.h"

namespace qx::test {
namespace {

// "dd/mm/yyyy hh:mm:ss " then a blank, the level's tag, a tab, the text and CR LF.
LogEntry Parse(const std::wstring& line) {
  static constexpr std::size_t kTimeLength = 21;
  std::wstring rest = line.size() > kTimeLength ? line.substr(kTimeLength) : std::wstring();
  if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, L"\r\n") == 0) rest.resize(rest.size() - 2);
  struct Tag {
    const wchar_t* text;
    std::int32_t level;
  };
  // For example, a line whose rest is "WARNING:", a tab and "disk full" gives level 1 and the text
  // "disk full".
  for (const Tag& tag : {Tag{L"\t\t", 0}, Tag{L"WARNING:\t", 1}, Tag{L"ERROR:\t", 2}}) {
    const std::wstring t(tag.text);
    if (rest.compare(0, t.size(), t) == 0) return LogEntry{tag.level, rest.substr(t.size())};
  }
  // A line with no known tag is kept under level -1 with its text whole, so it still shows up in
  // Entries and Texts.
  return LogEntry{-1, rest};
}

}  // namespace

LogCapture::LogCapture() { Clear(); }

LogCapture::~LogCapture() { Clear(); }

void LogCapture::Clear() { LogLineQueue::Instance().Clear(); }

std::vector<LogEntry> LogCapture::Entries() const {
  const auto queue = LogLineQueue::Instance().GetLocked();
  std::vector<LogEntry> entries;
  for (const auto& line : queue->Lines()) entries.push_back(Parse(line));
  return entries;
}

std::size_t LogCapture::Count(std::int32_t level, const std::wstring& fragment) const {
  std::size_t count = 0;
  for (const LogEntry& entry : Entries()) {
    // The level must match exactly, and an empty fragment counts each entry of that level.
    if (entry.level == level && entry.text.find(fragment) != std::wstring::npos) ++count;
  }
  return count;
}

std::vector<std::wstring> LogCapture::Texts() const {
  std::vector<std::wstring> texts;
  for (const LogEntry& entry : Entries()) texts.push_back(entry.text);
  return texts;
}

std::vector<std::wstring> LogCapture::Lines() const {
  const auto queue = LogLineQueue::Instance().GetLocked();
  return std::vector<std::wstring>(queue->Lines().begin(), queue->Lines().end());
}

void PrintTo(const LogEntry& entry, std::ostream* out) {
  *out << "{" << entry.level << ", \"" << platform::ToUtf8(entry.text) << "\"}";
}

}  // namespace qx::test
