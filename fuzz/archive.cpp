// A package's volumes opened and extracted through the archive module, as the
// unpacking step does. The first byte picks the number of volumes (1 to 3); the
// rest is cut into that many volumes of about equal size.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Archive/ExtractionPool.h"
#include "Archive/Extractor.h"
#include "FuzzWorld.h"

namespace {

namespace fs = std::filesystem;

fs::path WorkFolder() { return qx::fuzz::Folder() / "game" / "UpdatesData" / "client" / "pkg.qxpkg"; }
fs::path VolumeFolder() { return qx::fuzz::Folder() / "game" / "Updates"; }

void Clear() {
  std::error_code ignored;
  fs::remove_all(WorkFolder(), ignored);
  fs::remove_all(VolumeFolder(), ignored);
  fs::remove_all(qx::fuzz::Folder() / "game" / "UpdatesData" / "temp", ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = 1 + data[0] % 3;
  const std::string bytes = qx::fuzz::Bytes(data + 1, size - 1);
  const std::size_t part = (bytes.size() + count - 1) / count;
  std::vector<qx::String> volumes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = std::min(bytes.size(), i * part);
    const std::string name = "Updates/pkg.qxpkg.00" + std::to_string(i + 1);
    volumes.push_back(qx::fuzz::WriteFile(name, bytes.substr(from, part)).wstring());
  }
  {
    qx::archive::Extractor extractor;
    if (extractor.Open(volumes, WorkFolder().wstring(), false).code == 0) {
      extractor.GetTotalSize();
      // Two threads: the pool's sharing of the package between them is ours too.
      extractor.Extract(2);
    }
    extractor.Stop();
  }
  Clear();
  return 0;
}
