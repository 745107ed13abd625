/*
 * Translates command names to indexes and back through one table, in which a name's position is
 * its index.
 */
#include "Window/LauncherPostCmdCreator.h"

#include <cwchar>

namespace {

// The order must follow PAGE_COMMAND: L"PCMD_ON_RETRY" stands sixth and so gives 5. A raised count
// without a new name would leave a null entry, which wcscmp must not get.
constexpr const wchar_t* kCommandNames[PAGE_COMMAND_COUNT] = {
    L"PCMD_ON_PLAY",         L"PCMD_ON_EXIT",          L"PCMD_ON_EXIT_YES",      L"PCMD_ON_CANCEL",
    L"PCMD_ON_CONTINUE",     L"PCMD_ON_RETRY",         L"PCMD_ON_MINIMIZE",      L"PCMD_ON_STARTDRAG",
    L"PCMD_ON_LOAD_LAUNCHER", L"PCMD_ON_OPEN_URI",     L"PCMD_ON_OPEN_LOCAL_URI", L"PCMD_ON_MAILTO",
    L"PCMD_ON_CHANGE_OPTIONS", L"PCMD_ON_LAUNCH_INTEGRITY", L"PCMD_ON_OPEN_PORTS",
};

}  // namespace

std::int32_t QXLauncherWnd::LauncherPostCmdCreator::GetCommandIndex(const wchar_t* name) const {
  if (name == nullptr) return -1;
  for (std::int32_t i = 0; i < PAGE_COMMAND_COUNT; ++i) {
    if (std::wcscmp(name, kCommandNames[i]) == 0) return i;
  }
  return -1;
}

const wchar_t* QXLauncherWnd::LauncherPostCmdCreator::GetCommandName(std::int32_t index) {
  return index >= 0 && index < PAGE_COMMAND_COUNT ? kCommandNames[index] : nullptr;
}
