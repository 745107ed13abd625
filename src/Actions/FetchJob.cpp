/*
 * Saves a torrent file's bytes to disk in one go and reports a failed open or write through one
 * shared error path.
 */
#include "Actions/FetchJob.h"

#include "Platform/Errors.h"
#include "Platform/File.h"

bool WriteTorrentFile(const qx::String& path, const char* bytes, std::size_t size,
                      std::optional<qx::SysException>* error) {
  // Returns before the open, so an existing file keeps its content and the error stays unset.
  if (bytes == nullptr || size == 0) return false;
  qx::platform::File file =
      qx::platform::File::Open(path, qx::platform::File::Access::Write, qx::platform::File::Disposition::CreateAlways);
  if (file && file.WriteAll(bytes, size)) return true;
  if (error != nullptr) {
    error->emplace(qx::platform::GetLastError(), L"src/Actions/FetchJob", __LINE__, qx::String(__PRETTY_FUNCTION__).c_str());
  }
  return false;
}
