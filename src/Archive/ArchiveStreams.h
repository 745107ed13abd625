#pragma once
// The streams the launcher hands to the archive module: the volumes of a package
// joined into one input stream, and the output file of one item. The module calls
// them from its own threads too, so each serialises its calls.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Archive/SevenZipInterfaces.h"
#include "Platform/File.h"

namespace qx::archive {

// Implements the module's interfaces, which have no virtual destructor (see
// SevenZipInterfaces.h); it is only ever released through its own reference count.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class MultiVolumeInStream final : public sz::IInStream, private sz::RefCounted<MultiVolumeInStream> {
 public:
  // Opens a volume and appends it; false (with the thread's last error) when it
  // cannot be opened or sized. size receives its size.
  bool AddVolume(const std::wstring& path, std::uint64_t* size);
  // Readies the joined stream at position 0; call it after the last AddVolume.
  void Init();

  HRESULT QueryInterface(const sz::GUID& iid, void** object) override;
  sz::ULONG AddRef() override { return pvt_AddRef(); }
  sz::ULONG Release() override { return pvt_Release(); }
  HRESULT Read(void* data, sz::UInt32 size, sz::UInt32* processedSize) override;
  HRESULT Seek(sz::Int64 offset, sz::UInt32 seekOrigin, sz::UInt64* newPosition) override;

 private:
  friend class sz::RefCounted<MultiVolumeInStream>;
  struct Volume {
    platform::File file;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
  };
  std::mutex pvt_lock;
  std::vector<Volume> pvt_volumes;
  std::uint64_t pvt_total = 0;
  std::uint64_t pvt_position = 0;
};
#pragma GCC diagnostic pop

// The output of one item: a new file of ours that nobody else can have named.
// Implements the module's interfaces, which have no virtual destructor (see
// SevenZipInterfaces.h); it is only ever released through its own reference count.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class OutFileStream final : public sz::ISequentialOutStream, private sz::RefCounted<OutFileStream> {
 public:
  // Creates the file exclusively; false with the thread's last error.
  bool Create(const std::wstring& path);
  // Sets the time and the permission bits, then closes; false with the last error.
  bool Finish(const sz::FILETIME* mtime, const std::uint32_t* permissions);
  void Close();

  HRESULT QueryInterface(const sz::GUID& iid, void** object) override;
  sz::ULONG AddRef() override { return pvt_AddRef(); }
  sz::ULONG Release() override { return pvt_Release(); }
  HRESULT Write(const void* data, sz::UInt32 size, sz::UInt32* processedSize) override;

 private:
  friend class sz::RefCounted<OutFileStream>;
  std::mutex pvt_lock;
  platform::File pvt_file;
};
#pragma GCC diagnostic pop

}  // namespace qx::archive
