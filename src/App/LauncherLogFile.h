#pragma once
// The launcher's log file: opened once the single-instance checks have passed,
// rotated above 102400 bytes, UTF-16LE with a byte-order mark, headed by the
// time it was opened; and the lines that begin every run's log.
#include "Base/qxString.h"
#include "Platform/File.h"

class StatisticsCollector;

// Prepares and opens the log file at the path: the log folder is made, a file over
// 102400 bytes becomes the ".bak" file, a new file begins with the byte-order mark,
// and a header with the time is written. A file that is not open when it cannot be.
qx::platform::File OpenLauncherLogFile(const wchar_t* path);
// The four start lines: program and command line, the statistics' session id and
// installation id, version.
void LogStartBanner(const qx::String& commandLine, StatisticsCollector& statistics);
