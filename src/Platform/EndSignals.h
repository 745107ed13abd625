#pragma once
// The signals by which the system or the user asks a process to end: SIGTERM (the
// session logging out, kill), SIGINT (Ctrl-C) and SIGHUP (the terminal or the display
// gone). One handler in the process serves them all, with two jobs:
// - while a watch is installed, the first signal is handed to it on a thread of its
//   own (the handler only writes one byte to a pipe), so the program can close as the
//   player would close it;
// - otherwise (no watch, a signal the watch leaves alone, or a second signal while the
//   close goes on) the signal ends the process as its default would, after removing
//   the one file registered for that case (the come-forward socket).
// A signal the process ignores or handles elsewhere is never taken over. A watch
// unblocks the end signals in the thread that starts it, so that one held until then
// (HoldEndSignals) reaches it.
#include <functional>
#include <span>
#include <string>
#include <thread>

namespace qx::platform {

class EndSignalWatch {
 public:
  // Runs on the watch's thread, once: the first end signal (its number) after the start.
  using Handler = std::function<void(int signal)>;

  // hangUpEnds: SIGHUP is handed to the watch too (a process without a display that
  // has lost its terminal); otherwise SIGHUP keeps ending the process at once.
  EndSignalWatch(Handler handler, bool hangUpEnds);
  // Stops the thread; the signals end the process again as before.
  ~EndSignalWatch();
  EndSignalWatch(const EndSignalWatch&) = delete;
  EndSignalWatch& operator=(const EndSignalWatch&) = delete;

  bool IsWatching() const { return pvt_thread.joinable(); }

 private:
  void pvt_Run();

  Handler pvt_handler;
  std::thread pvt_thread;
};

// Blocks the end signals in the calling thread and in the threads it starts from now
// on: one that comes waits, pending, until a watch takes them over. For a program that
// must close as the player would at every moment of its life: called at its first
// step, before any other thread starts.
void HoldEndSignals();

// The end signals, for a mask of their own.
std::span<const int> EndSignalNumbers();

// The file an end signal removes before it ends the process (one at a time: a new
// path replaces the last). The path must fit a Unix socket address.
void RemoveOnEndSignal(const std::string& path);
// Forgets the registered file.
void KeepOnEndSignal();

// The signal's name ("SIGTERM"), or its number as text.
std::string EndSignalName(int signal);

}  // namespace qx::platform
