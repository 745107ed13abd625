// A package's service file (_service/service.xml): the files the installed
// patch deletes from the game folder.
#include <cstddef>
#include <cstdint>

#include "Config/qxServiceXml.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = qx::fuzz::WriteFile("UpdatesData/client/pkg.qxpkg/_service/service.xml", qx::fuzz::Bytes(data, size));
  qx::ServiceXml service((qx::fuzz::Folder() / "game" / "UpdatesData" / "client" / "pkg.qxpkg").wstring());
  service.SetGameFolder((qx::fuzz::Folder() / "game").wstring());
  service.Load();
  for (std::uint32_t i = 0; i < service.GetFileCount(); ++i) service.GetFile(static_cast<std::int32_t>(i));
  return 0;
}
