#pragma once
// The one process-wide way in which the firewall layer tells about its failures: a
// text line handed to a replaceable handler.
#include <functional>
#include <mutex>

#include "Base/qxHResult.h"
#include "Base/qxString.h"

// Takes one text line; may be empty, which silences the reports.
using FirewallLogHandler = std::function<void(const qx::String& text)>;

class FirewallErrorReporter {
 public:
  static FirewallErrorReporter& Instance();

  // "Firewall internal error: %s; code: 0x%08lx; sys_info: %s" to the handler. The
  // handler runs under the reporter's lock, so it must not report itself.
  void report(const wchar_t* text, qx::HRESULT code);
  void setHandler(FirewallLogHandler handler);

 private:
  FirewallErrorReporter();

  std::mutex pvt_lock;
  FirewallLogHandler pvt_handler;
};

// The reporter's first handler: the text goes to the launcher log as a warning.
FirewallLogHandler MakeLauncherLogHandler();
