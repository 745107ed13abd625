/*
 * Opens the volumes of a package as one 7z archive and turns its entries into a list of items with
 * paths under the destination. Open must succeed before ReadItems, because reading an entry needs
 * both the archive object and the destination text. The name of an entry is checked and placed
 * first, then its attributes, then the rest of its state; one refused entry fails the whole list.
 * Close drops everything the handle holds, and Open calls it before starting anew.
 */
#include "Archive/ArchiveHandle.h"

#include "Archive/ArchiveStreams.h"
#include "Archive/ArchiveText.h"
#include "Archive/SevenZipLibrary.h"
#include "Base/qxLog.h"
#include "Base/qxSafePath.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Base/qxUniqueNames.h"
#include "Platform/Errors.h"
#include "Platform/Paths.h"

namespace qx::archive {
namespace {

constexpr const wchar_t* kLibraryName = L"7z.dll";
constexpr std::uint32_t kUnixFileTypeMask = 0xF000;
constexpr std::uint32_t kUnixSymbolicLink = 0xA000;
constexpr std::uint32_t kAttribReparsePoint = 0x400;

// A link stored in the archive: by its Unix mode, or as a Windows reparse point.
bool IsLinkEntry(std::uint32_t attributes) {
  if (attributes & kAttribReparsePoint) return true;
  // The upper 16 bits carry the Unix mode when the extension flag is set: mode 0xA1FF masks to
  // 0xA000 and is a link, 0x81A4 masks to 0x8000 and is not.
  return (attributes & sz::kAttribUnixExtension) && ((attributes >> 16) & kUnixFileTypeMask) == kUnixSymbolicLink;
}

// Reads one property of an entry: an empty value leaves the item as it is, and a
// value that apply does not take (a type the entry's field cannot hold) refuses the entry.
template <typename Apply>
HRESULT ReadProperty(sz::IInArchive& archive, std::uint32_t index, sz::PROPID id, Apply apply) {
  // Freed on every return from here, so apply must copy what it wants to keep, as the name reader
  // does with its string.
  PropertyValue value;
  const HRESULT hr = archive.GetProperty(index, id, &value);
  if (hr != S_OK) return hr;
  if (value->vt == sz::VT_EMPTY) return S_OK;
  return apply(*value) ? S_OK : E_FAIL;
}

}  // namespace

PropertyValue::~PropertyValue() { SevenZipLibrary::Instance().ClearValue(&pvt_value); }

HRESULT ArchiveOpenCallback::QueryInterface(const sz::GUID& iid, void** object) {
  // The casts matter: with several bases, each interface has its own address inside the object.
  // IUnknown gets the same address as the open callback, and the reference added below belongs to
  // the caller.
  if (iid == sz::IID_IUnknown || iid == sz::IID_IArchiveOpenCallback) {
    *object = static_cast<sz::IArchiveOpenCallback*>(this);
  } else if (iid == sz::IID_ICryptoGetTextPassword) {
    *object = static_cast<sz::ICryptoGetTextPassword*>(this);
  } else {
    *object = nullptr;
    return sz::E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

bool Handle::ToUInt64(const sz::PROPVARIANT& value, std::uint64_t* number) {
  switch (value.vt) {
    // Widened with its sign first, so -1 becomes 0xFFFFFFFFFFFFFFFF and not 0x00000000FFFFFFFF.
    case sz::VT_I4: *number = static_cast<std::uint64_t>(static_cast<std::int64_t>(value.lVal)); return true;
    case sz::VT_UI4: *number = value.ulVal; return true;
    case sz::VT_I8: *number = static_cast<std::uint64_t>(value.hVal); return true;
    case sz::VT_UI8: *number = value.uhVal; return true;
    default: return false;
  }
}

HRESULT Handle::Open(const std::vector<String>& volumes, const String& destination, std::int32_t* kind) {
  if (kind) *kind = ExtractorResult::KIND_FILE_SYSTEM;
  SevenZipLibrary& library = SevenZipLibrary::Instance();
  if (!library.Load(kLibraryName)) {
    Log(LOG_ERROR, String::Format(L"patch extraction. failed %s library loading", kLibraryName));
    return E_FAIL;
  }
  // Failures from here on leave the handle empty, since pvt_archive is set only after the last
  // check. A failed library load returns earlier and leaves the former archive open.
  Close();
  const String packageText = FormatVolumeList(volumes);
  if (destination.empty() || volumes.empty()) {
    LogInternalError(String::Format(L"invalid path received src:%s dest:%s", packageText, destination));
    return E_FAIL;
  }
  sz::ComPtr<sz::IInArchive> archive;
  HRESULT hr = library.CreateObject(sz::CLSID_Format7z, sz::IID_IInArchive,
                                    reinterpret_cast<void**>(archive.Receive()));
  if (hr != S_OK || !archive) {
    LogInternalError(L"failed to create 7z Archive object");
    return hr != S_OK ? hr : E_FAIL;
  }

  {
    // Parallelism comes from one archive object per extraction thread; decoder
    // threads of each object's own would only contend with them.
    sz::ComPtr<sz::ISetProperties> properties;
    if (archive->QueryInterface(sz::IID_ISetProperties, reinterpret_cast<void**>(properties.Receive())) == S_OK &&
        properties) {
      const wchar_t* names[] = {L"mt"};
      sz::PROPVARIANT values[1] = {};
      values[0].vt = sz::VT_UI4;
      values[0].ulVal = 1;
      properties->SetProperties(names, values, 1);
    }
  }
  sz::ComPtr<MultiVolumeInStream> stream(new MultiVolumeInStream);
  std::uint64_t sum = 0;
  for (const String& volume : volumes) {
    std::uint64_t size = 0;
    if (!stream->AddVolume(volume, &size)) {
      // Read before formatting and logging, which could change the last error.
      const std::uint32_t error = platform::GetLastError();
      const HRESULT code = HResultFromWin32(error);
      Log(LOG_ERROR, String::Format(L"patch extraction. failed reading archive: %s, error reading volume: %s, err: %s, err code: %d",
                                    packageText, volume, utils::GetSystemErrorText(static_cast<std::uint32_t>(code)),
                                    static_cast<std::int32_t>(error)));
      return code;
    }
    sum += size;
  }
  stream->Init();
  sz::ComPtr<ArchiveOpenCallback> callback(new ArchiveOpenCallback);
  hr = archive->Open(stream.Get(), nullptr, callback.Get());
  if (hr != S_OK) {
    if (kind) *kind = ExtractorResult::KIND_ARCHIVE;
    Log(LOG_ERROR, String::Format(L"patch extraction. failed 7z archive opening: %s, err: 0x%08lx; %s", packageText,
                                  static_cast<std::uint32_t>(hr), utils::GetSystemErrorText(static_cast<std::uint32_t>(hr))));
    return hr;
  }
  {
    PropertyValue physical;
    std::uint64_t declared = 0;
    // Catches a missing or cut volume: volumes of 100 and 50 bytes sum to 150, so a declared size
    // of 200 is refused. When the module gives no size, or one of a type ToUInt64 does not take,
    // the comparison is skipped.
    if (archive->GetArchiveProperty(sz::kpidPhySize, &physical) == S_OK && ToUInt64(*physical, &declared) &&
        declared != sum) {
      if (kind) *kind = ExtractorResult::KIND_ARCHIVE;
      Log(LOG_ERROR, String::Format(L"patch extraction. failed 7z archive opening: %s, declared physical size = %I64u, actual archive size = %I64u",
                                    packageText, declared, sum));
      // The object is still local, so the handle's own Close would not reach it.
      archive->Close();
      // S_FALSE is 1, which the usual SUCCEEDED test takes for success; callers must compare with
      // S_OK.
      return sz::S_FALSE;
    }
  }
  pvt_archive = std::move(archive);
  // Trailing separators are removed and one is added back, so "out//" and "out" give the same
  // text. pvt_PlaceItem relies on that when it cuts off the last character.
  String folder = destination;
  while (!folder.empty() && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
  pvt_destination = folder + platform::kPathSeparatorText;
  return S_OK;
}

HRESULT Handle::ReadItems(const Handle* source) {
  if (!pvt_archive) {
    LogInternalError(L"Read extract info called when archive is empty");
    return E_FAIL;
  }
  if (source) {
    // Copies the pointer, not the list, so both handles see the same items. A source without a
    // list leaves this handle without one, still with S_OK.
    pvt_items = source->pvt_items;
    return S_OK;
  }
  sz::UInt32 count = 0;
  HRESULT hr = pvt_archive->GetNumberOfItems(&count);
  if (hr != S_OK) {
    LogInternalError(L"Failed getting number of items from 7z archive");
    return hr;
  }
  // Filled aside and stored only when complete, so a failed entry leaves the earlier list in
  // place. Item i describes archive entry i.
  auto items = std::make_shared<ItemList>(count);
  for (sz::UInt32 i = 0; i < count; ++i) {
    hr = ReadItemInfo(i, (*items)[i]);
    if (hr != S_OK) {
      LogInternalError(L"Failed acquiring params from 7z archive");
      return hr;
    }
  }
  pvt_items = std::move(items);
  return S_OK;
}

HRESULT Handle::ReadItemInfo(std::uint32_t index, EXTRACT_ITEM_INFO& item) {
  item.Reset();
  item.index = index;
  HRESULT hr = ReadProperty(*pvt_archive.Get(), index, sz::kpidPath, [&item](const sz::PROPVARIANT& value) {
    if (value.vt != sz::VT_BSTR) return false;
    item.name = value.bstrVal ? String(value.bstrVal) : String();
    return true;
  });
  if (hr != S_OK) return hr;
  if (!pvt_PlaceItem(item)) return E_FAIL;
  hr = ReadProperty(*pvt_archive.Get(), index, sz::kpidAttrib, [&item](const sz::PROPVARIANT& value) {
    if (value.vt != sz::VT_UI4) return false;
    item.attributes = value.ulVal;
    item.has_attributes = true;
    return true;
  });
  if (hr != S_OK) return hr;
  // Checked at listing time, so a package with a link entry fails before an item list exists.
  // Entries without attributes pass.
  if (item.has_attributes && IsLinkEntry(item.attributes)) {
    Log(LOG_ERROR, String::Format(L"patch extraction. refused link entry: \"%s\"", item.name));
    return E_FAIL;
  }
  return pvt_ReadItemState(index, item);
}

bool Handle::pvt_PlaceItem(EXTRACT_ITEM_INFO& item) const {
  // Names come from outside: "\" becomes "/", and a name that is absolute, climbs
  // with "..", or leads through a link out of the destination is refused.
  String relative = item.name;
  if (!utils::NormaliseRelativePath(relative)) {
    Log(LOG_ERROR, String::Format(L"patch extraction. refused archive entry: \"%s\"", item.name));
    return false;
  }
  const String folder = pvt_destination.substr(0, pvt_destination.size() - 1);
  bool destinationIsFolder = false;
  // Looks at links already on disk, which needs an existing destination; for one not yet created,
  // the check of the name alone decides.
  if (utils::SysPathExists(folder, &destinationIsFolder) && destinationIsFolder &&
      !utils::IsInsideFolder(folder, relative)) {
    Log(LOG_ERROR, String::Format(L"patch extraction. refused archive entry: \"%s\"", item.name));
    return false;
  }
  // The item changes only after both checks, so the refusals above log the name as the archive
  // gave it. The temporary path follows from the final one.
  item.name = relative;
  item.full_path = pvt_destination + relative;
  item.temp_path = utils::MakeTempFilePath(item.full_path);
  return true;
}

HRESULT Handle::pvt_ReadItemState(std::uint32_t index, EXTRACT_ITEM_INFO& item) const {
  HRESULT hr = ReadProperty(*pvt_archive.Get(), index, sz::kpidIsDir, [&item](const sz::PROPVARIANT& value) {
    if (value.vt != sz::VT_BOOL) return false;
    // Compared with 0 because a true VARIANT_BOOL is -1, not 1.
    item.is_folder = value.boolVal != 0;
    return true;
  });
  if (hr != S_OK) return hr;
  hr = ReadProperty(*pvt_archive.Get(), index, sz::kpidMTime, [&item](const sz::PROPVARIANT& value) {
    if (value.vt != sz::VT_FILETIME) return false;
    item.mtime = value.filetime;
    item.has_mtime = true;
    return true;
  });
  if (hr != S_OK) return hr;
  hr = ReadProperty(*pvt_archive.Get(), index, sz::kpidSize, [&item](const sz::PROPVARIANT& value) {
    // Takes unsigned widths from 8 to 64 bits; a signed size refuses the entry.
    switch (value.vt) {
      case sz::VT_UI1: item.size = value.bVal; return true;
      case sz::VT_UI2: item.size = value.uiVal; return true;
      case sz::VT_UI4: item.size = value.ulVal; return true;
      case sz::VT_UI8: item.size = value.uhVal; return true;
      default: return false;
    }
  });
  if (hr != S_OK) return hr;
  // The checksum lets a file already in the work folder be trusted; without one the
  // entry is read all the same.
  PropertyValue crc;
  // Read without ReadProperty, because here a failed call or another type must not refuse the
  // entry; has_crc then stays unset.
  if (pvt_archive->GetProperty(index, sz::kpidCRC, &crc) == S_OK && crc->vt == sz::VT_UI4) {
    item.crc = crc->ulVal;
    item.has_crc = true;
  }
  return S_OK;
}

// Also run by the destructor, so it must work on a handle that is already empty. Other handles
// keep a shared item list alive. A target or list set before Open is lost, so set them after it.
void Handle::Close() {
  if (pvt_archive) {
    pvt_archive->Close();
    pvt_archive.Reset();
  }
  pvt_destination.clear();
  pvt_items.reset();
  pvt_reportedBytes = 0;
  pvt_target.reset();
}

}  // namespace qx::archive
