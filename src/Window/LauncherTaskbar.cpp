/*
 * Shows the launcher's state on the window icon and, where the shell gives a taskbar button, on
 * its progress bar, overlay and tooltip. Without a button the progress calls do nothing, while the
 * icon id is remembered and applied again when the button is created. The failed override holds
 * the progress state at error until it is turned off; progress values and icon changes still go
 * through.
 */
#include "Window/LauncherTaskbar.h"

#include "Base/qxResources.h"
#include "Base/qxString.h"
#include "Base/qxSystem.h"
#include "Window/PageVocabulary.h"
#include "Window/QXFrameWnd.h"

using qx::platform::TaskbarButton;

void LauncherTaskbar::Reset() {
  m_currentIconId = 0;
  m_failedOverride = false;
}

void LauncherTaskbar::ClearProgress() {
  if (m_taskbarList) m_taskbarList->SetProgressState(TaskbarButton::State::None);
}

std::string_view LauncherTaskbar::pvt_LoadIcon(std::uint32_t iconId) {
  const auto known = m_icons.find(iconId);
  if (known != m_icons.end()) return known->second;
  const auto image = qx::utils::FindResource(L"icon", qx::String::Format(L"%u.png", iconId));
  const std::string_view bytes = image ? *image : std::string_view();
  // A missing image is remembered as empty bytes, so its lookup is not repeated.
  m_icons.emplace(iconId, bytes);
  return bytes;
}

void LauncherTaskbar::SetApplicationIcon(std::uint32_t iconId) {
  if (iconId == 0) return;
  // Stored before the window check, so an icon asked for too early is not lost.
  m_currentIconId = iconId;
  if (!m_window.IsWindow()) return;
  // The failed state shows as an overlay on the taskbar button where the shell
  // has one; without a taskbar button the window icon itself changes.
  const bool taskbarIcons = qx::utils::IsWin7OrLater() && m_taskbarList != nullptr;
  if (taskbarIcons && iconId == APPLICATION_ICON_FAILED) {
    m_window.GetFrame()->SetIcon(pvt_LoadIcon(APPLICATION_ICON_NORMAL));
    m_taskbarList->SetOverlayIcon(pvt_LoadIcon(APPLICATION_ICON_FAILED_OVERLAY));
    return;
  }
  m_window.GetFrame()->SetIcon(pvt_LoadIcon(iconId));
  // Takes off the overlay that an earlier failed state may have left.
  if (taskbarIcons) m_taskbarList->SetOverlayIcon({});
}

void LauncherTaskbar::SetProgressState(std::uint32_t statusType) {
  if (m_failedOverride || m_taskbarList == nullptr) return;
  TaskbarButton::State state;
  switch (statusType) {
    case STATUS_TYPE_DOWNLOADING:
    case STATUS_TYPE_UNPACKING:
    case STATUS_TYPE_INSTALLING:
    case STATUS_TYPE_WARNING:
      state = TaskbarButton::State::Normal;
      break;
    case STATUS_TYPE_ERROR:
      state = TaskbarButton::State::Error;
      break;
    case STATUS_TYPE_COMPLETED:
      state = TaskbarButton::State::None;
      break;
    default:
      state = TaskbarButton::State::Indeterminate;
  }
  m_taskbarList->SetProgressState(state);
}

void LauncherTaskbar::SetProgress(std::int32_t percent, const std::wstring& tooltip) {
  if (m_taskbarList == nullptr) return;
  // The percent must not be negative, since the cast would turn -1 into a huge value.
  m_taskbarList->SetProgressValue(static_cast<std::uint32_t>(percent), 100);
  m_taskbarList->SetTooltip(tooltip);
}

void LauncherTaskbar::OnTaskbarButtonCreated() {
  if (!qx::utils::IsWin7OrLater() || !m_window.IsWindow()) return;
  m_taskbarList = m_window.GetFrame()->GetTaskbarButton();
  // An id of 0 means no icon was chosen yet, and the call then changes nothing.
  SetApplicationIcon(m_currentIconId);
}

void LauncherTaskbar::SetFailedOverride(bool on) {
  if (!on) {
    // Only the icon goes back at once; the bar keeps its error state until the next
    // SetProgressState or ClearProgress.
    SetApplicationIcon(APPLICATION_ICON_NORMAL);
    m_failedOverride = false;
    return;
  }
  if (m_failedOverride) return;
  // Must come before the flag is set, because SetProgressState ignores calls while it is on.
  SetProgressState(STATUS_TYPE_ERROR);
  SetApplicationIcon(APPLICATION_ICON_FAILED);
  m_failedOverride = true;
}
