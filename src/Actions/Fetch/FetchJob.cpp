#include "Actions/Fetch/FetchJob.h"

#include "Base/qxFolderOps.h"
#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"

void ClearWayForFetchedFile(const qx::String& patchFolder, const qx::String& path) {
  const bool folderThere = qx::platform::LookupEntry(patchFolder).kind != qx::platform::EntryKind::Missing;
  qx::utils::ClearWayForOwnEntry(patchFolder, path, qx::utils::OwnEntry::File);
  // The patch folder itself may have been what stood in the way: it is made again.
  if (!folderThere || qx::platform::LookupEntry(patchFolder).kind != qx::platform::EntryKind::Missing) return;
  try {
    qx::utils::SysCreateComplexFolder(patchFolder, nullptr);
  } catch (const qx::Exception&) {
    // The fetch that follows fails with its own error.
  }
}

bool WriteTorrentFile(const qx::String& patchFolder, const qx::String& path, const char* bytes, std::size_t size,
                      std::optional<qx::SysException>* error) {
  if (bytes == nullptr || size == 0) return false;
  ClearWayForFetchedFile(patchFolder, path);
  qx::platform::File file =
      qx::platform::File::Open(path, qx::platform::File::Access::Write, qx::platform::File::Disposition::CreateAlways);
  if (file && file.WriteAll(bytes, size)) return true;
  if (error != nullptr) {
    error->emplace(qx::platform::GetLastError(), L"src/Actions/FetchJob", __LINE__, qx::String(__PRETTY_FUNCTION__).c_str());
  }
  return false;
}
