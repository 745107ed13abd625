#pragma once
// The launcher page's commands: the names the page sends in "cmd" and their
// indexes, which choose the main window's handler.
#include <cstdint>

#include "Window/LauncherWnd.h"
#include "Window/qxPostCmd.h"

enum PAGE_COMMAND : std::int32_t {
  PCMD_ON_PLAY = 0,
  PCMD_ON_EXIT = 1,
  PCMD_ON_EXIT_YES = 2,
  PCMD_ON_CANCEL = 3,
  PCMD_ON_CONTINUE = 4,
  PCMD_ON_RETRY = 5,
  PCMD_ON_MINIMIZE = 6,
  PCMD_ON_STARTDRAG = 7,
  PCMD_ON_LOAD_LAUNCHER = 8,
  PCMD_ON_OPEN_URI = 9,
  PCMD_ON_OPEN_LOCAL_URI = 10,
  PCMD_ON_MAILTO = 11,
  PCMD_ON_CHANGE_OPTIONS = 12,
  PCMD_ON_LAUNCH_INTEGRITY = 13,
  PCMD_ON_OPEN_PORTS = 14,
  PAGE_COMMAND_COUNT = 15,
};

class QXLauncherWnd::LauncherPostCmdCreator : public qx::http::PostCmdCreator {
 public:
  // Exact, case-sensitive comparison with the command names.
  std::int32_t GetCommandIndex(const wchar_t* name) const override;
  const wchar_t* GetUrlPrefix() const override { return L"irv_launcher:"; }

  // The name of a command index; null outside the table.
  static const wchar_t* GetCommandName(std::int32_t index);
};
