#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "Base/WindowMessagePoster.h"

namespace qx::test {

// A message queue of pretend windows: records every post; installs itself as the
// process's poster for its lifetime.
class FakeWindowMessagePoster : public WindowMessagePoster {
 public:
  struct Post {
    WindowHandle window;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
  };

  FakeWindowMessagePoster() { WindowMessagePoster::SetCurrent(this); }
  ~FakeWindowMessagePoster() override { WindowMessagePoster::SetCurrent(nullptr); }

  void AddWindow(WindowHandle window) {
    std::lock_guard guard(pvt_lock);
    pvt_windows.insert(window);
  }
  void RemoveWindow(WindowHandle window) {
    std::lock_guard guard(pvt_lock);
    pvt_windows.erase(window);
  }

  bool IsWindow(WindowHandle window) const override {
    std::lock_guard guard(pvt_lock);
    return pvt_windows.count(window) != 0;
  }
  bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
    std::lock_guard guard(pvt_lock);
    if (pvt_windows.count(window) == 0) return false;
    pvt_posts.push_back(Post{window, message, wParam, lParam});
    pvt_posted.notify_all();
    return true;
  }

  std::vector<Post> Posts() const {
    std::lock_guard guard(pvt_lock);
    return pvt_posts;
  }
  // Waits until at least count messages were posted; false when the time runs out.
  bool WaitForPosts(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(pvt_lock);
    return pvt_posted.wait_for(lock, timeout, [&] { return pvt_posts.size() >= count; });
  }

 private:
  mutable std::mutex pvt_lock;
  std::condition_variable pvt_posted;
  std::set<WindowHandle> pvt_windows;
  std::vector<Post> pvt_posts;
};

}  // namespace qx::test
