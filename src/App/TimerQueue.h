#pragma once
// The process's queue of one-shot timers (idle shutdown, retry, delayed restart). The
// application makes it just before the main window and deletes it at shut-down; the
// timers themselves are made on it by the main window's timer operations.
class TimerQueue {
 public:
  TimerQueue() = default;
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;
};
