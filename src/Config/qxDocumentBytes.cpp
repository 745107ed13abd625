/*
 * Loads a whole document into memory, trying the compiled-in resources first and the file system
 * only when none matches.
 */
#include "Config/qxDocumentBytes.h"

#include <string_view>

#include "Base/qxResources.h"
#include "Platform/File.h"

namespace qx::utils {

bool ReadDocumentBytes(const String& location, std::string& bytes) {
  bytes.clear();
  if (auto resource = FindResourceByUrl(location)) {
    bytes.assign(*resource);
    return true;
  }
  static constexpr std::wstring_view kFileScheme = L"file://";
  const std::wstring_view text(location);
  const std::wstring path(text.substr(0, kFileScheme.size()) == kFileScheme ? text.substr(kFileScheme.size()) : text);
  platform::File file = platform::File::Open(path, platform::File::Access::Read,
                                             platform::File::Disposition::OpenExisting);
  if (!file) return false;
  char buffer[65536];
  for (;;) {
    std::size_t got = 0;
    // A failure midway leaves the bytes read so far in the output, so callers must test the
    // result. An empty file succeeds with no bytes.
    if (!file.Read(buffer, sizeof buffer, &got)) return false;
    if (got == 0) return true;
    bytes.append(buffer, got);
  }
}

}  // namespace qx::utils
