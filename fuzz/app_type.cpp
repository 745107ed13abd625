// app_type.xml in the launcher's folder, read at start-up, and the selection it
// restores.
#include <cstddef>
#include <cstdint>

#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qx::fuzz::InGameFolder inGame;
  qx::fuzz::WriteFile(qx::String(qx::utils::kAppTypeFileName).ToUtf8(), qx::fuzz::Bytes(data, size));
  // Undoes what the previous input left in the shared preferences. It comes before the lock below
  // because it takes the same lock itself.
  qx::fuzz::ResetPreferences();
  auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
  // A reference into the locked preferences, so prefs has to stay alive for as long as it is used.
  qx::Content& content = prefs->GetChainsConfig();
  content.SelectInitialChain({L"sd1"}, L"");
  content.ReadAppTypeFileSafe();
  content.RestoreFromAppType();
  return 0;
}
