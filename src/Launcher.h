#pragma once
// The application object: one per process, owning the log file, the exit-code
// word and (later) the mutexes, the timer queue and the main window.
#include <atomic>
#include <cstdint>

#include "ExitCode.h"
#include "Platform/File.h"

// The base of the launcher's top-level windows (the main window and the hidden one).
class QXFrameWnd;

class QXLauncherApp {
 public:
  QXLauncherApp();
  virtual ~QXLauncherApp();
  QXLauncherApp(const QXLauncherApp&) = delete;
  QXLauncherApp& operator=(const QXLauncherApp&) = delete;

  // The process's application object, or null before it exists and after it is gone.
  static QXLauncherApp* GetApp();

  // The log sink: queues the line and writes every queued line that can be
  // written, oldest first. True when the queue is empty afterwards.
  static bool WriteLogLine(const wchar_t* line);
  // Writes one text to the open log file as UTF-16LE; false when no file is open,
  // the text is null or empty, or the write fails.
  bool WriteLogText(const wchar_t* text);

  // Hands the opened log file to the application (the start-up opens it), and
  // flushes and closes it at shut-down. Both take the log queue's lock so that no
  // write reaches a closed file.
  void AttachLogFile(qx::platform::File file);
  void CloseLogFile();
  bool IsLogFileOpen() const;
  // The open log file's descriptor, or -1. One atomic read, so a crash handler may ask.
  int GetLogDescriptor() const { return pvt_logDescriptor.load(); }

  // The main window; null before it is created and after it is gone.
  QXFrameWnd* GetMainWnd() const { return pvt_mainWnd.load(); }
  void SetMainWnd(QXFrameWnd* wnd) { pvt_mainWnd.store(wnd); }

  // The exit-code word, read and written whole.
  std::uint32_t GetExitCode() const { return pvt_exitCode.load(); }
  void SetExitCode(std::uint32_t word) { pvt_exitCode.store(word); }

 private:
  qx::platform::File pvt_logFile;
  std::atomic<int> pvt_logDescriptor{-1};
  std::atomic<std::uint32_t> pvt_exitCode{0};
  std::atomic<QXFrameWnd*> pvt_mainWnd{nullptr};
};

// The tick count in whole seconds; wraps with the 32-bit tick count.
std::uint32_t GetTickSeconds();
