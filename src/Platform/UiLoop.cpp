/*
 * Queues tasks under one lock and runs each after the lock is released, so a task may itself post
 * or start a nested loop. Post wakes the loop only when the queue was empty, so RunQueuedTasks
 * must wake it again when it leaves tasks behind.
 */
#include "Platform/UiLoop.h"

namespace qx::platform {

void UiLoop::Post(Task task, TaskKind kind) {
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> lock(pvt_lock);
    wasEmpty = pvt_tasks.empty();
    pvt_tasks.push_back(Queued{std::move(task), kind});
  }
  pvt_posted.notify_all();
  if (wasEmpty) Wake();
}

bool UiLoop::pvt_PopTask(Task& task) {
  std::lock_guard<std::mutex> lock(pvt_lock);
  if (pvt_tasks.empty()) return false;
  task = std::move(pvt_tasks.front().task);
  pvt_tasks.pop_front();
  return true;
}

bool UiLoop::pvt_PopReleasedTask(Task& task) {
  for (auto it = pvt_tasks.begin(); it != pvt_tasks.end(); ++it) {
    if (it->kind == TaskKind::Sent) {
      task = std::move(it->task);
      pvt_tasks.erase(it);
      return true;
    }
  }
  // With Posted A, Releasing B and Posted C queued, two calls return A and then B; C stays, as
  // nothing releasing is left.
  for (const Queued& queued : pvt_tasks) {
    if (queued.kind == TaskKind::Releasing) {
      task = std::move(pvt_tasks.front().task);
      pvt_tasks.pop_front();
      return true;
    }
  }
  return false;
}

void UiLoop::WaitRunningOnly(const std::function<bool()>& done) {
  constexpr auto kRecheck = std::chrono::milliseconds(1);
  for (;;) {
    if (done()) return;
    Task task;
    {
      std::unique_lock<std::mutex> lock(pvt_lock);
      if (!pvt_PopReleasedTask(task)) {
        // The time limit matters: done() may come true without any post to signal it.
        pvt_posted.wait_for(lock, kRecheck);
        continue;
      }
    }
    task();
  }
}

void UiLoop::RunQueuedTasks() {
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(pvt_lock);
    count = pvt_tasks.size();
  }
  Task task;
  // One at a time, so that a nested loop started by a task takes the next
  // tasks in order.
  while (count-- > 0 && pvt_PopTask(task)) {
    task();
    // Destroys what the task captured now, not when the next one is popped.
    task = nullptr;
  }
  if (HasTasks()) Wake();
}

void UiLoop::RunPending() {
  Task task;
  while (pvt_PopTask(task)) {
    task();
    task = nullptr;
  }
}

bool UiLoop::HasTasks() const {
  std::lock_guard<std::mutex> lock(pvt_lock);
  return !pvt_tasks.empty();
}

std::size_t UiLoop::PendingCount() const {
  std::lock_guard<std::mutex> lock(pvt_lock);
  return pvt_tasks.size();
}

}  // namespace qx::platform
