// The update service's answer (update.xml), read as the update query reads it,
// and the packages it describes walked as the fetching steps walk them.
#include <cstddef>
#include <cstdint>

#include "Actions/ActionGetUpdateInfo.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The answer's bytes reach the reader as a C string.
  const qx::String body(qx::fuzz::Bytes(data, size).c_str());
  for (const bool normalize : {false, true}) {
    const auto info = ActionGetUpdateInfo::parseUpdateInfo(body, normalize);
    if (!info) continue;
    info->IsUpToDate();
    info->GetHttpName();
    for (const auto& archive : info->GetArchives()) {
      archive->GetName();
      archive->GetWorkFolder(info->GetTarget());
      archive->GetVolumePaths();
      archive->GetVolumesText();
      archive->GetSize();
    }
  }
  return 0;
}
