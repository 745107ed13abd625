// The body of a form the page posts to "irv_launcher:", turned into a command
// as the HTML view does, and the options dialog's fields read as the options
// command reads them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Config/qxLocalizedResources.h"
#include "FuzzWorld.h"
#include "Window/LauncherPostCmdCreator.h"
#include "Window/PageOptions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QXLauncherWnd::LauncherPostCmdCreator creator;
  const std::unique_ptr<qx::http::PostCmd> command(creator.CreatePostCmd(L"irv_launcher:", qx::fuzz::Bytes(data, size)));
  if (!command) return 0;
  for (const auto& [name, value] : command->fields) command->GetValue(name.c_str());
  QXLauncherWnd::LauncherPostCmdCreator::GetCommandName(command->index);
  PageOptions::Read(*command, [](const qx::String& code) {
    return qx::utils::LocalizedResources::Instance().HasLanguage(code.c_str());
  });
  return 0;
}
