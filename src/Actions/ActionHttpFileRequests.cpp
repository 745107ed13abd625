/*
 * Downloads HTTP bodies into files and picks up where an earlier download stopped. AddFileRequest
 * opens the target, takes the bytes already there as the resume offset and asks the server for the
 * rest. The transfer's hooks then look the record up by request id, compare the sizes, write the
 * data and close the file. The lock covers only the map, not the records, so a record must outlive
 * its transfer; that is why the destructor ends the transfers before it clears the map.
 */
#include "Actions/ActionHttpFileRequests.h"

#include "Actions/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"

ActionHttpFileRequests::ActionHttpFileRequests(const qx::String& name) : ActionHttpRequests(name) {}

ActionHttpFileRequests::~ActionHttpFileRequests() {
  // The transfers end first, without the lock, which their hooks take.
  DestroyRequests();
  std::lock_guard guard(pvt_lock);
  for (auto& [id, info] : pvt_files) {
    // The end of an aborted transfer has closed the file already; what counts is
    // whether anything reached it.
    info->file.Close();
    const qx::platform::EntryInfo entry = qx::platform::LookupEntry(info->path);
    // A requested size of zero makes an empty file complete, so that one is kept.
    if (entry.kind != qx::platform::EntryKind::File || entry.size != 0 || info->requestedSize == 0) continue;
    try {
      qx::utils::KillFileSafe(info->path);
    } catch (const qx::Exception& e) {
      // A failed removal is only logged, since an exception must not leave a destructor.
      Log(LOG_ERROR, qx::String::Format(L"%s: %s", e.GetName(), e.GetDetail()));
    }
  }
  pvt_files.clear();
  pvt_received.Set(0);
}

std::uint32_t ActionHttpFileRequests::AddFileRequest(const qx::String& path, std::uint64_t requestedSize,
                                                     const qx::String& url, qx::http::INET_VERB verb) {
  const std::uint32_t id = CreateRequest(url, verb);
  auto info = std::make_unique<FILE_INFO>();
  info->id = id;
  info->path = path;
  info->requestedSize = requestedSize;
  // The existing content has to survive the opening, because its size decides the resume offset
  // below.
  info->file = qx::platform::File::Open(path, qx::platform::File::Access::Write,
                                        qx::platform::File::Disposition::OpenAlways);
  if (!info->file) {
    PostAlert(qx::file_create_error(id, path, qx::platform::GetLastError()));
  } else {
    std::uint64_t size = 0;
    if (info->file.Size(&size) && size != 0) {
      Log(LOG_INFO, qx::String::Format(L"prepare http request(id = %u): file exists: path=\"%s\", size=%.0f", id, path,
                                       static_cast<double>(size)));
    }
    // More than the whole file cannot be a part of it: start again.
    info->offset = size > requestedSize ? 0 : size;
    // With 1000 bytes requested, 400 on disk are kept and writing goes on at 400, while 1200 on
    // disk are cut to 0.
    if (!info->file.Truncate(info->offset) || !info->file.Seek(info->offset)) {
      PostAlert(qx::file_create_error(id, path, qx::platform::GetLastError()));
      info->file.Close();
    }
  }
  FindRequest(id)->AddHeader(qx::String::Format(L"Range: bytes=%I64u-", info->offset));
  pvt_received.Add(static_cast<std::int64_t>(info->offset));
  std::lock_guard guard(pvt_lock);
  pvt_files.emplace(id, std::move(info));
  return id;
}

// The pointer is used after the lock is released. It stays valid while other requests are added,
// because the map owns each record through its own heap allocation.
ActionHttpFileRequests::FILE_INFO* ActionHttpFileRequests::Find(std::uint32_t id) const {
  std::lock_guard guard(pvt_lock);
  const auto it = pvt_files.find(id);
  return it == pvt_files.end() ? nullptr : it->second.get();
}

namespace {

bool FitsRequestedSize(std::uint32_t id, const ActionHttpFileRequests::FILE_INFO& file, std::uint64_t size) {
  if (size == file.requestedSize) return true;
  Log(LOG_ERROR, qx::String::Format(L"http request(id = %u): invalid file size: requested_size=%.0f, received_size=%.0f",
                                    id, static_cast<double>(file.requestedSize), static_cast<double>(size)));
  return false;
}

}  // namespace

bool ActionHttpFileRequests::OnResponseInfo(REQUEST_INFO& info) {
  const FILE_INFO* file = Find(info.id);
  if (!file) return false;
  // The length of the answer counts only the rest of the file: offset 400 needs a length of 600 to
  // make up 1000. A server that ignores the range and sends all 1000 bytes gives 1400 and is
  // refused.
  return FitsRequestedSize(info.id, *file, file->offset + static_cast<std::uint64_t>(info.request->GetContentLength()));
}

bool ActionHttpFileRequests::OnReceiveData(REQUEST_INFO& info, const char* data, std::size_t size) {
  if (!data || size == 0) return true;
  FILE_INFO* file = Find(info.id);
  if (!file || !file->file.IsOpen()) return false;
  // A body that goes on past the requested size (one without a length that does
  // not end) is no part of the file.
  const std::uint64_t reached = file->offset + file->written + size;
  // Beyond the requested size the check cannot succeed; it is called here for its log line.
  if (reached > file->requestedSize && !FitsRequestedSize(info.id, *file, reached)) return false;
  if (!file->file.WriteAll(data, size)) return false;
  // Counted only after the write succeeded, so the next size check and the total stay in step with
  // the file.
  file->written += size;
  pvt_received.Add(static_cast<std::int64_t>(size));
  return true;
}

void ActionHttpFileRequests::OnComplete(REQUEST_INFO& info) {
  FILE_INFO* file = Find(info.id);
  if (file) file->file.Close();
}
