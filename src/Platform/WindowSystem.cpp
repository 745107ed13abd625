/*
 * Keeps the process's one window system behind a lock, makes a headless one when none is
 * installed, and supplies the base class's fallback answers.
 */
#include "Platform/WindowSystem.h"

#include <algorithm>
#include <mutex>

#include "Platform/HeadlessWindowSystem.h"

namespace qx::platform {
namespace {

std::unique_ptr<WindowSystem>& Installed() {
  static std::unique_ptr<WindowSystem> system;
  return system;
}

std::mutex& InstallLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

WindowSystem& WindowSystem::Current() {
  std::lock_guard<std::mutex> lock(InstallLock());
  std::unique_ptr<WindowSystem>& system = Installed();
  if (!system) system = std::make_unique<HeadlessWindowSystem>();
  return *system;
}

// The caller becomes the owner of the replaced system, so references that Current gave out earlier
// last only as long as the caller keeps it. After a null install the next Current creates a
// headless system.
std::unique_ptr<WindowSystem> WindowSystem::Install(std::unique_ptr<WindowSystem> system) {
  std::lock_guard<std::mutex> lock(InstallLock());
  std::unique_ptr<WindowSystem> previous = std::move(Installed());
  Installed() = std::move(system);
  return previous;
}

Rect WindowSystem::GetDesktopRect() const {
  const std::vector<Rect> monitors = GetMonitorRects();
  if (monitors.empty()) return Rect{};
  std::int32_t left = monitors.front().x, top = monitors.front().y;
  std::int32_t right = left + monitors.front().width, bottom = top + monitors.front().height;
  // Monitors left of the origin have negative x: one 1280 wide at -1280 beside one 1920 wide at 0
  // gives left -1280, right 1920, width 3200.
  for (const Rect& r : monitors) {
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  return Rect{left, top, right - left, bottom - top};
}

// The fallback can only show the text, so it answers Cancel.
bool WindowSystem::AskOkCancel(const std::wstring& caption, const std::wstring& text, BoxIcon icon) {
  ShowMessageBox(caption, text, icon);
  return false;
}

std::unique_ptr<WindowSystem> CreateHeadlessWindowSystem() { return std::make_unique<HeadlessWindowSystem>(); }

}  // namespace qx::platform
