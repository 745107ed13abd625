/*
 * Prepares the disk for a fetch: it clears what blocks a file's path, shortens a partial download
 * that has outgrown its file, and writes a fetched torrent file. WriteTorrentFile clears the way
 * itself, while CutFetchedFileTo takes the path as it finds it.
 */
#include "Actions/Fetch/FetchJob.h"

#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"

void ClearWayForFetchedFile(const qx::String& patchFolder, const qx::String& path) {
  // Looked up before the clearing, since afterwards a folder entry just removed could not be told
  // from one that was never there. Only the former is made again.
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

bool CutFetchedFileTo(const qx::String& path, std::uint64_t size) {
  const qx::platform::EntryInfo entry = qx::platform::LookupEntry(path);
  if (entry.kind != qx::platform::EntryKind::File || entry.size <= size) return true;
  {
    // The inner block ends the handle's life before the removal below is tried.
    qx::platform::File file = qx::platform::File::Open(path, qx::platform::File::Access::Write,
                                                       qx::platform::File::Disposition::OpenExisting,
                                                       qx::platform::File::Links::Refuse);
    std::uint64_t now = 0;
    // The size is read back after the cut, so a truncation counts only when the file really has
    // the wanted length.
    if (file && file.Truncate(size) && file.Size(&now) && now == size) {
      Log(LOG_WARNING, qx::String::Format(L"%s: %llu bytes, longer than its file (%llu): cut back", path,
                                          static_cast<unsigned long long>(entry.size),
                                          static_cast<unsigned long long>(size)));
      return true;
    }
  }
  try {
    qx::utils::KillFileSafe(path.c_str());
  } catch (const qx::Exception& e) {
    Log(LOG_ERROR, qx::String::Format(L"%s: longer than its file and neither cut nor removed: %s", path,
                                      e.GetDetail().c_str()));
    return false;
  }
  Log(LOG_WARNING, qx::String::Format(L"%s: longer than its file and not to be cut: removed", path));
  // The removal is confirmed by a fresh lookup, as the caller takes true to mean that no overlong
  // file is left.
  return qx::platform::LookupEntry(path).kind == qx::platform::EntryKind::Missing;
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
