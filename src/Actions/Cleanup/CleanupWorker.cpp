/*
 * Runs one piece of work on its own thread and lets the owner poll for its end, ask it to stop or
 * wait for it. Two atomic flags carry the stop request and the end between the threads.
 */
#include "Actions/Cleanup/CleanupWorker.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Platform/Errors.h"
#include "Platform/Time.h"

namespace {

constexpr std::uint32_t kPauseStep = 50;

}  // namespace

CleanupWorker::~CleanupWorker() { StopAndWait(); }

void CleanupWorker::Start(std::function<void()> work, std::function<void()> ended) {
  // Cleared before the thread exists, or a quick end could be overwritten. The stop flag is not
  // cleared, so an earlier stop request still holds.
  pvt_ended = false;
  try {
    pvt_thread = std::thread([this, work = std::move(work), ended = std::move(ended)] {
      // Clean-up is best effort: whatever escapes the work ends it, not the program.
      try {
        work();
      } catch (const std::exception& e) {
        Log(LOG_WARNING, qx::String::Format(L"clean-up worker: unexpected error: %s", e.what()));
      } catch (...) {
        Log(LOG_WARNING, L"clean-up worker: unexpected error");
      }
      // Set before the callback, so an owner woken by it already finds the work ended.
      pvt_ended = true;
      if (ended) ended();
    });
  } catch (const std::system_error& e) {
    QX_THROW_SYS(qx::platform::ErrorFromErrno(e.code().value()));
  }
}

bool CleanupWorker::Ended() {
  if (!pvt_thread.joinable() || !pvt_ended.load()) return false;
  pvt_thread.join();
  return true;
}

bool CleanupWorker::Pause(std::uint32_t milliseconds) {
  while (milliseconds > 0 && !StopRequested()) {
    // A pause of 120 ms sleeps 50, 50 and 20, looking at the stop flag before each.
    const std::uint32_t step = std::min(milliseconds, kPauseStep);
    qx::platform::Sleep(step);
    milliseconds -= step;
  }
  return StopRequested();
}

void CleanupWorker::StopAndWait() {
  RequestStop();
  if (pvt_thread.joinable()) pvt_thread.join();
}
