#pragma once
// The host's half of the page contract: one operation per page function, each
// turning its values into the texts the page takes (the page's vocabularies,
// decimal numbers) and calling the function by name through the window's view.
// A page that is not ready, or lacks the function, makes the call do nothing.
// UI thread only.
#include <cstdint>
#include <vector>

#include "Base/qxString.h"

class qxHtmlWnd;

class LauncherPageBridge {
 public:
  explicit LauncherPageBridge(qxHtmlWnd& host) : m_host(host) {}
  LauncherPageBridge(const LauncherPageBridge&) = delete;
  LauncherPageBridge& operator=(const LauncherPageBridge&) = delete;

  // Forgets the page state kept for the window (its creation).
  void Reset() { m_shutdownMsgShown = false; }
  // Calls the page function with the texts in order; false when the call did not happen.
  bool Call(const wchar_t* name, const std::vector<qx::String>& args);

  void SetStatusMsg(const wchar_t* text, std::uint32_t statusType);
  void SetProgress(std::int32_t percent, const wchar_t* stats, const wchar_t* speed);
  // Both refresh the content list first.
  void SetProgressButton(std::uint32_t buttonType, bool delayed);
  void SetLaunchButtonEnabled(bool enabled);
  void UpdateContentList();
  // enabled: the recovery may be asked for now (no update runs or waits).
  void SetDisplayRecovery(bool enabled);
  void ShowMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType);
  void ShowTrackableMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t boxType, const wchar_t* id);
  void HideTrackableMessageBox(const wchar_t* id);
  void ShowRestartMsg();
  void CloseRestartMsg();
  void ShowShutdownMsg();
  // Only while the shutdown message is shown.
  void CloseShutdownMsg();
  bool IsShutdownMsgShown() const { return m_shutdownMsgShown; }
  void CloseClientAlertPermanently();
  void SetDynamicContent(const wchar_t* html);
  void SetCarousel(const wchar_t* html);
  void SetWindowScaling(std::int32_t scale);
  void SetOptionsDownloadingSpeedLimit(std::int32_t limit);
  void SetOptionsAutoUpdateType(std::uint32_t type);
  void SetOptionsSeedingMode(std::uint32_t mode);
  void SetOptionsDisplaySeedingMode(std::uint32_t mode);
  void SetOptionsTorrentPort(std::int32_t port);
  void SetUpdateURL(const wchar_t* url);
  void SetLaunchCount(std::int32_t count);
  void InitLaunchTypes(const wchar_t* json);
  void SelectLang(const wchar_t* code);
  void InitLangs(const std::vector<qx::String>& codes);
  void InitSpeedLimits();
  void InitWindowScalingOptions(const qx::String& zoomList);
  void SetAutoUpdateControl(std::uint32_t state, const wchar_t* tooltip);
  void InitAutoUpdateControl();
  void SetOpenportsExecutionResult(bool ok, const wchar_t* message);
  // The exit question the page asks while the game installs.
  void AskWindowClose();

  // The speed-limit list as the page takes it: "label=bytes" entries joined by ",".
  static qx::String BuildSpeedLimitList();

 private:
  qxHtmlWnd& m_host;
  bool m_shutdownMsgShown = false;
};
