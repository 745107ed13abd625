#include "Platform/UiLoop.h"

namespace qx::platform {

void UiLoop::Post(Task task) {
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> lock(pvt_lock);
    wasEmpty = pvt_tasks.empty();
    pvt_tasks.push_back(std::move(task));
  }
  if (wasEmpty) Wake();
}

bool UiLoop::pvt_PopTask(Task& task) {
  std::lock_guard<std::mutex> lock(pvt_lock);
  if (pvt_tasks.empty()) return false;
  task = std::move(pvt_tasks.front());
  pvt_tasks.pop_front();
  return true;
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
