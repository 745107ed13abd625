#pragma once
// A quit from another thread that comes before a UI loop waits, with tasks queued:
// before Run starts, or while Run is busy with a task. The loops' tests share it.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Platform/UiLoop.h"
#include "Support/WaitFor.h"

namespace qx::test {

enum class QuitComes { BeforeRun, WhileATaskRuns };

inline const char* Describe(QuitComes when) {
  return when == QuitComes::BeforeRun ? "before Run" : "while a task runs";
}

// Runs the loop after (or while) another thread quits it; true when Run ended by
// that quit. A watchdog ends a Run the quit did not end, after a deadline.
inline bool RunEndsByAnotherThreadsQuit(platform::UiLoop& loop, QuitComes when) {
  using namespace std::chrono_literals;
  std::promise<void> quitting;
  std::shared_future<void> quit = quitting.get_future().share();
  std::thread quitter;
  if (when == QuitComes::BeforeRun) {
    for (int i = 0; i < 3; ++i) loop.Post([] {});
    quitter = std::thread([&] { loop.Quit(); });
    quitter.join();
  } else {
    loop.Post([&] {
      quitter = std::thread([&] {
        loop.Quit();
        quitting.set_value();
      });
      // Busy until the quit has come; bounded, so that a lost quit fails instead.
      quit.wait_for(Deadline(10s));
      for (int i = 0; i < 3; ++i) loop.Post([] {});
    });
  }

  std::atomic<bool> forced{false};
  std::promise<void> finished;
  std::thread watchdog([&loop, &forced, ended = finished.get_future()] {
    if (ended.wait_for(Deadline(10s)) == std::future_status::timeout) {
      forced = true;
      loop.Quit();
    }
  });
  loop.Run();
  finished.set_value();
  watchdog.join();
  if (quitter.joinable()) quitter.join();
  // What the quit left queued runs now, while its captures still live.
  loop.RunPending();
  return !forced;
}

}  // namespace qx::test
