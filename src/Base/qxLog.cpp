/*
 * Formats each log line on the calling thread and passes it to a replaceable sink, with error
 * texts also going to an optional echo. Both hooks are atomic function pointers, so a logging
 * thread reads them without a lock. Until a sink is installed, lines go to the queue and Log
 * answers 0.
 */
#include "Base/qxLog.h"

#include <atomic>
#include <cstdio>

#include "Base/LogLineQueue.h"

namespace qx {
namespace {

const wchar_t* LevelTag(std::int32_t level) {
  switch (level) {
    case LOG_INFO: return L"\t";
    case LOG_WARNING: return L"WARNING:";
    case LOG_ERROR: return L"ERROR:";
    default: return L"";
  }
}

// False because the line is only queued here, not written to a file.
bool QueueLine(const wchar_t* line) {
  LogLineQueue::Instance().Push(line);
  return false;
}

std::atomic<LogSink> gSink{&QueueLine};
std::atomic<LogErrorEcho> gErrorEcho{nullptr};

// The search resumes at the erase position, not past it, so a prefix that directly follows another
// is removed too. A path such as \\?\C:\a is logged as C:\a.
void RemoveLongPathPrefixes(String& line) {
  static const std::wstring kPrefix = L"\\\\?\\";
  std::size_t at = 0;
  while ((at = line.find(kPrefix, at)) != std::wstring::npos) line.erase(at, kPrefix.size());
}

}  // namespace

String FormatLogLine(std::int32_t level, const wchar_t* text, const platform::LocalTime& t) {
  const String time =
      String::Format(L"%02d/%02d/%04d %02d:%02d:%02d ", t.day, t.month, t.year, t.hour, t.minute, t.second);
  String line = String::Format(L"%s %s\t%s\r\n", time, LevelTag(level), text ? text : L"");
  RemoveLongPathPrefixes(line);
  return line;
}

// Null puts the queueing sink back, so Log can call the pointer unchecked.
void SetLogSink(LogSink sink) { gSink.store(sink ? sink : &QueueLine); }

void SetLogErrorEcho(LogErrorEcho echo) { gErrorEcho.store(echo); }

}  // namespace qx

std::int32_t Log(std::int32_t level, const wchar_t* text) {
  const qx::String line = qx::FormatLogLine(level, text, qx::platform::GetLocalTime());
  // The echo gets the bare text, without time or tag, and runs before the sink.
  if (level == LOG_ERROR) {
    if (const qx::LogErrorEcho echo = qx::gErrorEcho.load()) echo(text ? text : L"");
  }
  return qx::gSink.load()(line.c_str()) ? 1 : 0;
}

std::int32_t LogAndSay(std::int32_t level, const wchar_t* text) {
  // Must mirror the condition in Log under which the echo runs; otherwise an error would be
  // printed twice or not at all.
  const bool echoed = level == LOG_ERROR && qx::gErrorEcho.load() != nullptr;
  const std::int32_t logged = Log(level, text);
  if (!echoed) {
    const wchar_t* tag = level == LOG_ERROR ? L"ERROR: " : level == LOG_WARNING ? L"WARNING: " : L"";
    const std::string line = qx::String::Format(L"%s%s", tag, text ? text : L"").ToUtf8() + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return logged;
}
