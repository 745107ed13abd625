#pragma once
// The main window's icons and its taskbar button: the application icon or the
// failed one (as an overlay on the button where the shell has one), and the
// button's progress state, value and tooltip. While an updater module holds the
// failed look, the status messages leave the button's state alone. UI thread only.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class QXFrameWnd;
namespace qx::platform {
class TaskbarButton;
}

class LauncherTaskbar {
 public:
  explicit LauncherTaskbar(QXFrameWnd& window) : m_window(window) {}
  LauncherTaskbar(const LauncherTaskbar&) = delete;
  LauncherTaskbar& operator=(const LauncherTaskbar&) = delete;

  // Clears the state kept for the window (its creation).
  void Reset();
  // The window was created: a button known already shows no progress.
  void ClearProgress();

  // Ignores 0; remembers the id, which the taskbar button's arrival applies again.
  void SetApplicationIcon(std::uint32_t iconId);
  std::uint32_t GetCurrentIconId() const { return m_currentIconId; }
  // The button's state for a page status type (nothing while the failed look is held).
  void SetProgressState(std::uint32_t statusType);
  // The button's progress in percent and its tooltip.
  void SetProgress(std::int32_t percent, const std::wstring& tooltip);
  // The shell announced the window's taskbar button.
  void OnTaskbarButtonCreated();
  // An updater module's message box holds the failed look (on) until its page says exit (off).
  void SetFailedOverride(bool on);
  bool IsFailedOverride() const { return m_failedOverride; }

 private:
  // The icon's image, loaded once per id (empty when the program has none).
  std::string_view pvt_LoadIcon(std::uint32_t iconId);

  QXFrameWnd& m_window;
  // Icon images by resource id, loaded once each.
  std::map<std::uint32_t, std::string_view> m_icons;
  std::uint32_t m_currentIconId = 0;
  bool m_failedOverride = false;
  qx::platform::TaskbarButton* m_taskbarList = nullptr;
};
