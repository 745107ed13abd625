#pragma once
// One opened archive object over all volumes of a package, with the package's item
// list. Each extraction thread owns a handle of its own; the handles of one package
// share one item list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Archive/ArchiveTypes.h"
#include "Archive/SevenZipInterfaces.h"
#include "Base/qxString.h"
#include "Platform/ConfinedFolder.h"

namespace qx::archive {

// The callback handed to the module while it opens a package: it asks nothing and
// gives no password, so encrypted packages cannot be opened.
// Implements the module's interfaces, which have no virtual destructor (see
// SevenZipInterfaces.h); it is only ever released through its own reference count.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ArchiveOpenCallback final : public sz::IArchiveOpenCallback,
                                  public sz::ICryptoGetTextPassword,
                                  private sz::RefCounted<ArchiveOpenCallback> {
 public:
  HRESULT QueryInterface(const sz::GUID& iid, void** object) override;
  sz::ULONG AddRef() override { return pvt_AddRef(); }
  sz::ULONG Release() override { return pvt_Release(); }
  HRESULT SetTotal(const sz::UInt64*, const sz::UInt64*) override { return S_OK; }
  HRESULT SetCompleted(const sz::UInt64*, const sz::UInt64*) override { return S_OK; }
  HRESULT CryptoGetTextPassword(sz::BSTR*) override { return E_FAIL; }

 private:
  friend class sz::RefCounted<ArchiveOpenCallback>;
};
#pragma GCC diagnostic pop

class Handle : public std::enable_shared_from_this<Handle> {
 public:
  using Items = std::shared_ptr<ItemList>;
  using Chunk = std::vector<std::uint32_t>;

  Handle() = default;
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Opens the package; kind (when given) gets 2, or 1 when the module refuses the
  // archive or its declared size differs from the volumes'. Every nonzero answer is a
  // failure.
  HRESULT Open(const std::vector<String>& volumes, const String& destination, std::int32_t* kind);
  // Shares the source's item list, or reads it from the archive without a source.
  HRESULT ReadItems(const Handle* source);
  // One call of the module's extraction for the chunk's items (parallel extraction).
  HRESULT Extract(const Chunk& chunk, const std::shared_ptr<ArchiveProcessingInfo>& info);
  bool IsValid() const { return pvt_archive && pvt_items; }
  void Close();

  const Items& GetItems() const { return pvt_items; }
  // Gives the handle an item list without reading one (the chunk planning reads it).
  void SetItems(Items items) { pvt_items = std::move(items); }
  sz::IInArchive* GetArchive() const { return pvt_archive.Get(); }
  std::uint64_t GetReportedBytes() const { return pvt_reportedBytes; }
  const String& GetDestination() const { return pvt_destination; }

  // The opened destination through which the items are written; set before Extract.
  void SetTarget(std::shared_ptr<platform::ConfinedFolder> target) { pvt_target = std::move(target); }
  const std::shared_ptr<platform::ConfinedFolder>& GetTarget() const { return pvt_target; }

  // Reads a property the module answers as a 64-bit number; false for other types.
  static bool ToUInt64(const sz::PROPVARIANT& value, std::uint64_t* number);

 private:
  HRESULT ReadItemInfo(std::uint32_t index, EXTRACT_ITEM_INFO& item);
  // The entry's name made relative and safe, and its paths under the destination;
  // false (logged) for a name that would leave the destination.
  bool pvt_PlaceItem(EXTRACT_ITEM_INFO& item) const;
  // Folder flag, modification time, size and checksum.
  HRESULT pvt_ReadItemState(std::uint32_t index, EXTRACT_ITEM_INFO& item) const;

  sz::ComPtr<sz::IInArchive> pvt_archive;
  Items pvt_items;
  String pvt_destination;  // ends with one separator
  std::uint64_t pvt_reportedBytes = 0;
  std::shared_ptr<platform::ConfinedFolder> pvt_target;
};

// A property value that the module's own VariantClear frees when it goes.
class PropertyValue {
 public:
  PropertyValue() : pvt_value{} {}
  ~PropertyValue();
  PropertyValue(const PropertyValue&) = delete;
  PropertyValue& operator=(const PropertyValue&) = delete;
  sz::PROPVARIANT* operator&() { return &pvt_value; }
  const sz::PROPVARIANT& operator*() const { return pvt_value; }
  const sz::PROPVARIANT* operator->() const { return &pvt_value; }

 private:
  sz::PROPVARIANT pvt_value;
};

}  // namespace qx::archive
