#pragma once
// Watches a started game client on a thread of its own and posts
// QX_ON_CLIENT_PROCESS_TERMINATED to the window when it ends. One client at a
// time; UI thread only. Stopping lets the client go on by itself.
#include <cstdint>
#include <memory>
#include <thread>

#include "Platform/ChildProcess.h"
#include "Platform/NamedEvent.h"

class QXFrameWnd;

class ClientProcessObserver {
 public:
  ClientProcessObserver() = default;
  virtual ~ClientProcessObserver();
  ClientProcessObserver(const ClientProcessObserver&) = delete;
  ClientProcessObserver& operator=(const ClientProcessObserver&) = delete;

  // Stops a watch under way, then watches the process. A thread that cannot be
  // made leaves it unwatched (no message ever comes).
  void Start(qx::platform::ChildProcess process, QXFrameWnd* window);
  // Ends the watch and lets go of the process; harmless when nothing is watched.
  void Stop();
  bool IsWatching() const { return m_thread.joinable(); }

 private:
  static void pvt_Watch(qx::platform::ChildProcess* process, const qx::platform::LocalEvent* stop,
                        std::uintptr_t window);

  std::thread m_thread;
  std::unique_ptr<qx::platform::ChildProcess> m_process;
  std::uintptr_t m_window = 0;
  std::unique_ptr<qx::platform::LocalEvent> m_stopEvent;
};
