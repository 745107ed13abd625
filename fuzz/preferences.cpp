// The preferences file (altv_launcher.cfg) read at start-up into the preferences.
#include <cstddef>
#include <cstdint>

#include "Base/qxPathVariables.h"
#include "Config/qxLauncherInfoSingle.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qx::fuzz::InGameFolder inGame;
  const qx::String path = qx::utils::PathVariables::Instance().GetLauncherInfoFilePath();
  // WriteFile puts its files under the scratch game folder, so just the file name is taken from
  // the configured path.
  qx::fuzz::WriteFile(std::filesystem::path(path.ToUtf8()).filename().string(), qx::fuzz::Bytes(data, size));
  qx::fuzz::ResetPreferences();
  auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
  qx::String text;
  std::int32_t found = 0;
  qx::String error;
  // Each stage runs only if the one before returned something other than zero: the file is read,
  // its text loaded into the preferences, then loaded again as the written tree.
  if (qx::utils::LauncherInfo::ReadFile(path, text, &found, &error) != 0 && prefs->LoadFromData(path, text) != 0) {
    prefs->LoadWrittenTree(text);
  }
  return 0;
}
