// The update service's answer (update.xml), read as the update query reads it
// under each transport, and the packages it describes walked as the fetching
// steps walk them.
#include <cstddef>
#include <cstdint>

#include "Actions/Query/ActionGetUpdateInfo.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The answer's bytes reach the reader as a C string.
  const qx::String body(qx::fuzz::Bytes(data, size).c_str());
  static const std::vector<qx::String> kChain = {L"launcher", L"client", L"content"};
  for (const TRANSPORT_TYPE transport : {TRANSPORT_TORRENT, TRANSPORT_HTTP, TRANSPORT_COMBINED}) {
    for (const bool normalize : {false, true}) {
      const auto info = ActionGetUpdateInfo::parseUpdateInfo(body, normalize, transport, kChain);
      if (!info) continue;
      info->IsUpToDate();
      info->GetHttpName();
      for (const auto& archive : info->GetArchives()) {
        archive->GetName();
        archive->GetWorkFolderIn(L"/game/UpdatesData/client/");
        archive->GetVolumePathsIn(L"/game/Updates");
        archive->GetVolumesText(L"/game/Updates");
        archive->GetSize();
      }
    }
  }
  return 0;
}
