#pragma once
// The play command: the chosen launch types turned into the client's switches,
// the client mutex handed over to the client, the client started (as the player,
// never as root) and reported, and then either the launcher closes or it
// stays and watches the client, taking the mutex back when the client ends.
// UI thread only.
#include <set>

#include "Base/qxString.h"
#include "Platform/ChildProcess.h"
#include "Window/ClientProcessObserver.h"

class LauncherExit;
class LauncherTimers;
class QXFrameWnd;
class UpdateControl;
namespace qx::http {
struct PostCmd;
}

class PlayController {
 public:
  // The client-running box's id on the page.
  static constexpr const wchar_t* kClientRunningBoxId = L"id_message_box_client_running";

  // What the command needs of the application: the recovery hint and the client mutex.
  class Shell {
   public:
    virtual bool IsIntegrityRecoveryShown() = 0;
    // Let go of just before the client starts; taken back when it has ended (false:
    // another process still holds it).
    virtual void ReleaseClientMutex() = 0;
    virtual bool AcquireClientMutex() = 0;

   protected:
    ~Shell() = default;
  };

  // window: where the client's end is posted.
  PlayController(UpdateControl& update, LauncherTimers& timers, LauncherExit& exit, QXFrameWnd& window, Shell& shell)
      : m_update(update), m_timers(timers), m_exit(exit), m_window(window), m_shell(shell) {}
  PlayController(const PlayController&) = delete;
  PlayController& operator=(const PlayController&) = delete;

  // PCMD_ON_PLAY's work, with its "launch_options" field.
  void Play(const qx::http::PostCmd& command);
  // A client started while the launcher stays: watched, announced on the page,
  // and the update stopped.
  void OnClientStarted(qx::platform::ChildProcess process);
  // QX_ON_CLIENT_PROCESS_TERMINATED.
  void OnClientProcessTerminated();
  bool IsClientWatched() const { return m_clientObserver.IsWatching(); }
  // Ends the watch; a client still running goes on by itself.
  void StopWatching() { m_clientObserver.Stop(); }

 private:
  // False (and the player told) when the client's executable is missing.
  bool pvt_CheckClientFile(const qx::String& clientFile);
  // Lets go of the client mutex and starts the client with the switches; a failure is logged.
  qx::platform::ChildProcess pvt_StartClient(const qx::String& clientFile, const qx::String& switches);
  void pvt_OnStartFailed();
  // Reports the launch, then closes the launcher or watches the client.
  void pvt_OnStarted(qx::platform::ChildProcess client, std::set<qx::String> names);

  UpdateControl& m_update;
  LauncherTimers& m_timers;
  LauncherExit& m_exit;
  QXFrameWnd& m_window;
  Shell& m_shell;
  ClientProcessObserver m_clientObserver;
};
