#pragma once
// The one function through which every subsystem and thread writes to the log.
#include <cstdint>

#include "Base/qxString.h"
#include "Platform/Time.h"

enum LOG_LEVEL : std::int32_t {
  LOG_INFO = 0,
  LOG_WARNING = 1,
  LOG_ERROR = 2,
};

// Stamps the text with the local time and the level's tag and hands the line to
// the application's log sink. Nonzero when every queued line, this one included,
// reached the log file; 0 when lines stay queued.
std::int32_t Log(std::int32_t level, const wchar_t* text);

// Log, and the text on standard error too ("WARNING: " or "ERROR: " before it), once:
// for what whoever started the program must learn where they look (a terminal, a
// script reading its errors), whether or not a window shows. An error line that the
// error echo says already is not said twice.
std::int32_t LogAndSay(std::int32_t level, const wchar_t* text);

namespace qx {

// The finished log line: "%s %s\t%s\r\n" of the time text ("dd/mm/yyyy hh:mm:ss "),
// the level tag and the text, with every long-path prefix removed.
String FormatLogLine(std::int32_t level, const wchar_t* text, const platform::LocalTime& time);

// Where finished lines go: true when every queued line, this one included,
// reached the log file. Until the application installs its sink, lines wait in
// the log-line queue. Installed once, before other threads start.
using LogSink = bool (*)(const wchar_t* line);
void SetLogSink(LogSink sink);

// Where the text of every error line goes besides the log: a run that nobody
// watches on a screen says its errors on its console too. Null (the default) for
// nowhere. Called on the logging thread.
using LogErrorEcho = void (*)(const wchar_t* text);
void SetLogErrorEcho(LogErrorEcho echo);

}  // namespace qx
