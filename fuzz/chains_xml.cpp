// A game description (chains.xml) given in place of the built-in one.
#include <cstddef>
#include <cstdint>

#include "Config/qxContent.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qx::fuzz::InGameFolder inGame;
  const auto path = qx::fuzz::WriteFile("chains.xml", qx::fuzz::Bytes(data, size));
  qx::Content content;
  content.LoadChainsConfig(path.wstring());
  return 0;
}
