// The launch types (launch.xml) given in place of the built-in ones, and what
// the launcher makes of them: the supported set, the client switches, the page list.
#include <cstddef>
#include <cstdint>

#include "Config/qxLaunchConfig.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = qx::fuzz::WriteFile("launch.xml", qx::fuzz::Bytes(data, size));
  qx::LaunchConfig config;
  config.Load(path.wstring());
  qx::LaunchConfig::NameSet names(config.GetDeclared().order.begin(), config.GetDeclared().order.end());
  config.SetSupportedTypes(names);
  config.GetSupportedTypesText();
  config.BuildCommandLine(names);
  config.GetPageList();
  return 0;
}
