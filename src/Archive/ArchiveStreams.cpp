/*
 * Joins the volume files of a package into one seekable input stream for the 7z module, and writes
 * extracted data to a file. Volumes are added in archive order, then Init rewinds, and Read and
 * Seek move one shared position under the lock. An output stream goes through Create, then Write,
 * then Finish, or Close to stop without setting time and permissions.
 */
#include "Archive/ArchiveStreams.h"

#include <algorithm>

#include "Platform/Errors.h"

namespace qx::archive {
namespace {

constexpr HRESULT kNegativeSeek = static_cast<HRESULT>(0x80070083u);

// FILETIME counts 100 ns steps since 1601.
constexpr std::int64_t kFileTimeTo1970 = 116444736000000000LL;

HRESULT LastErrorResult() {
  const std::uint32_t error = platform::GetLastError();
  // An error of 0 would turn into a success code, so a failed call without one reports a general
  // failure.
  return HResultFromWin32(error == 0 ? platform::ERROR_GEN_FAILURE : error);
}

}  // namespace

bool MultiVolumeInStream::AddVolume(const std::wstring& path, std::uint64_t* size) {
  Volume volume;
  volume.file = platform::File::Open(path, platform::File::Access::Read, platform::File::Disposition::OpenExisting);
  if (!volume.file || !volume.file.Size(&volume.size)) return false;
  // Volumes of 100 and 50 bytes start at 0 and 100, with a total of 150. No lock is taken, so add
  // them before the stream is shared.
  volume.start = pvt_total;
  pvt_total += volume.size;
  *size = volume.size;
  pvt_volumes.push_back(std::move(volume));
  return true;
}

void MultiVolumeInStream::Init() {
  std::lock_guard guard(pvt_lock);
  pvt_position = 0;
}

HRESULT MultiVolumeInStream::QueryInterface(const sz::GUID& iid, void** object) {
  if (iid == sz::IID_IUnknown || iid == sz::IID_ISequentialInStream || iid == sz::IID_IInStream) {
    *object = static_cast<sz::IInStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return sz::E_NOINTERFACE;
}

HRESULT MultiVolumeInStream::Read(void* data, sz::UInt32 size, sz::UInt32* processedSize) {
  if (processedSize) *processedSize = 0;
  std::lock_guard guard(pvt_lock);
  // Success with 0 bytes is how the end of the stream is told.
  if (size == 0 || pvt_position >= pvt_total) return S_OK;
  // The volume that holds the position: the last one starting at or before it.
  auto it = std::upper_bound(pvt_volumes.begin(), pvt_volumes.end(), pvt_position,
                             [](std::uint64_t pos, const Volume& v) { return pos < v.start; });
  if (it == pvt_volumes.begin()) return E_FAIL;
  // With starts 0 and 100, position 120 finds the end of the list; one step back gives the second
  // volume, at offset 20.
  --it;
  // Empty volumes hold no position; skip them.
  while (it != pvt_volumes.end() && pvt_position >= it->start + it->size) ++it;
  if (it == pvt_volumes.end()) return S_OK;
  const std::uint64_t inVolume = pvt_position - it->start;
  // A read stops at the end of its volume: 30 bytes asked at position 90 of a 100-byte volume give
  // 10, and the caller asks again.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, it->size - inVolume));
  std::size_t got = 0;
  if (!it->file.ReadAt(inVolume, data, want, &got)) return LastErrorResult();
  pvt_position += got;
  if (processedSize) *processedSize = static_cast<sz::UInt32>(got);
  return S_OK;
}

HRESULT MultiVolumeInStream::Seek(sz::Int64 offset, sz::UInt32 seekOrigin, sz::UInt64* newPosition) {
  std::lock_guard guard(pvt_lock);
  std::int64_t base = 0;
  switch (seekOrigin) {
    case 0: base = 0; break;
    case 1: base = static_cast<std::int64_t>(pvt_position); break;
    case 2: base = static_cast<std::int64_t>(pvt_total); break;
    default: return sz::E_INVALIDARG;
  }
  const std::int64_t target = base + offset;
  // A refused seek leaves the position alone. A target past the end is accepted, and Read then
  // gives 0 bytes.
  if (target < 0) return kNegativeSeek;
  pvt_position = static_cast<std::uint64_t>(target);
  if (newPosition) *newPosition = pvt_position;
  return S_OK;
}

bool OutFileStream::Create(const std::wstring& path) {
  std::lock_guard guard(pvt_lock);
  pvt_file = platform::File::Open(path, platform::File::Access::Write, platform::File::Disposition::CreateNew);
  return pvt_file.IsOpen();
}

bool OutFileStream::Finish(const sz::FILETIME* mtime, const std::uint32_t* permissions) {
  std::lock_guard guard(pvt_lock);
  bool ok = pvt_file.IsOpen();
  // Time and permissions come after the last write, which would change the modification time
  // again. The file is closed even when a step fails.
  if (ok && mtime) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(mtime->dwHighDateTime) << 32) | mtime->dwLowDateTime);
    // Steps of 100 ns become nanoseconds since 1970: 10000000 steps past the 1970 mark give
    // 1000000000, one second.
    ok = pvt_file.SetModifiedTime((ticks - kFileTimeTo1970) * 100);
  }
  if (ok && permissions) ok = pvt_file.SetPermissions(*permissions);
  pvt_file.Close();
  return ok;
}

void OutFileStream::Close() {
  std::lock_guard guard(pvt_lock);
  pvt_file.Close();
}

HRESULT OutFileStream::QueryInterface(const sz::GUID& iid, void** object) {
  if (iid == sz::IID_IUnknown || iid == sz::IID_ISequentialOutStream) {
    *object = static_cast<sz::ISequentialOutStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return sz::E_NOINTERFACE;
}

HRESULT OutFileStream::Write(const void* data, sz::UInt32 size, sz::UInt32* processedSize) {
  // Set first, so a failed write reports 0 bytes.
  if (processedSize) *processedSize = 0;
  std::lock_guard guard(pvt_lock);
  std::size_t written = 0;
  if (!pvt_file.Write(data, size, &written)) return LastErrorResult();
  if (processedSize) *processedSize = static_cast<sz::UInt32>(written);
  return S_OK;
}

}  // namespace qx::archive
