/*
 * Each Start runs one thread that blocks until the client ends or the stop event is set, and only
 * the client's end posts a message, with the process id in it. The thread borrows raw pointers to
 * the process and the event, so Stop has to signal, join and only then free them.
 */
#include "Window/ClientProcessObserver.h"

#include <exception>

#include "Base/qxLog.h"
#include "Base/qxString.h"
#include "Window/QXFrameWnd.h"
#include "Window/RegisteredMessages.h"

using qx::platform::ChildProcess;

ClientProcessObserver::~ClientProcessObserver() { Stop(); }

void ClientProcessObserver::Start(ChildProcess process, QXFrameWnd* window) {
  // Assigning to a thread that is still joinable would terminate the program.
  Stop();
  m_process = std::make_unique<ChildProcess>(std::move(process));
  // Taken here so that the thread holds a plain handle and never touches the window object.
  m_window = window != nullptr ? window->GetPostHandle() : 0;
  m_stopEvent = std::make_unique<qx::platform::LocalEvent>();
  try {
    m_thread = std::thread(&ClientProcessObserver::pvt_Watch, m_process.get(), m_stopEvent.get(), m_window);
  } catch (const std::exception& error) {
    Log(LOG_ERROR, qx::String::Format(L"Cannot watch the game client: %S", error.what()));
  }
}

void ClientProcessObserver::Stop() {
  if (m_stopEvent) m_stopEvent->Set();
  if (m_thread.joinable()) m_thread.join();
  m_stopEvent.reset();
  // A client still running is let go, never ended.
  if (m_process) m_process->Detach();
  m_process.reset();
  m_window = 0;
}

void ClientProcessObserver::pvt_Watch(ChildProcess* process, const qx::platform::LocalEvent* stop,
                                      std::uintptr_t window) {
  if (process == nullptr || stop == nullptr) return;
  const std::uint32_t id = process->Id();
  if (process->WaitUntilEndedOr(*stop) != ChildProcess::WaitResult::Ended) return;
  QXFrameWnd::PostToHandle(window, QX_ON_CLIENT_PROCESS_TERMINATED, 0, static_cast<std::intptr_t>(id));
}
