#pragma once
// Our own declarations of the 7-Zip archive interfaces that the launcher uses, with
// the layout of the archive module it loads: plain virtual calls, a base interface of
// three slots (no virtual destructor; the module's layout is checked when it is
// loaded), 4-byte wide characters, BSTRs with a 4-byte length prefix that only the
// module allocates and frees.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Base/qxHResult.h"

namespace qx::archive::sz {

using UInt32 = std::uint32_t;
using Int32 = std::int32_t;
using UInt64 = std::uint64_t;
using Int64 = std::int64_t;
using ULONG = std::uint32_t;
using PROPID = std::uint32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using BSTR = wchar_t*;

inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

struct GUID {
  UInt32 Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// {23170F69-40C1-278A-0000-00gg00ss0000}: the module's interface ids.
constexpr GUID InterfaceId(std::uint8_t group, std::uint8_t sub) {
  return GUID{0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, sub, 0x00, 0x00}};
}

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_ISequentialInStream = InterfaceId(0x03, 0x01);
inline constexpr GUID IID_ISequentialOutStream = InterfaceId(0x03, 0x02);
inline constexpr GUID IID_IInStream = InterfaceId(0x03, 0x03);
inline constexpr GUID IID_IStreamGetSize = InterfaceId(0x03, 0x06);
inline constexpr GUID IID_ICryptoGetTextPassword = InterfaceId(0x05, 0x10);
inline constexpr GUID IID_IProgress = InterfaceId(0x00, 0x05);
inline constexpr GUID IID_IArchiveOpenCallback = InterfaceId(0x06, 0x10);
inline constexpr GUID IID_IArchiveExtractCallback = InterfaceId(0x06, 0x20);
inline constexpr GUID IID_IInArchive = InterfaceId(0x06, 0x60);
inline constexpr GUID IID_ISetProperties = InterfaceId(0x06, 0x03);
// The 7z format handler.
inline constexpr GUID CLSID_Format7z = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_FILETIME = 64,
};

struct FILETIME {
  UInt32 dwLowDateTime;
  UInt32 dwHighDateTime;
};

struct PROPVARIANT {
  VARTYPE vt;
  std::uint16_t wReserved1;
  std::uint16_t wReserved2;
  std::uint16_t wReserved3;
  union {
    std::uint8_t bVal;
    std::uint16_t uiVal;
    Int32 lVal;
    UInt32 ulVal;
    Int64 hVal;
    UInt64 uhVal;
    VARIANT_BOOL boolVal;
    FILETIME filetime;
    BSTR bstrVal;
  };
};

enum : PROPID {
  kpidPath = 3,
  kpidIsDir = 6,
  kpidSize = 7,
  kpidAttrib = 9,
  kpidMTime = 12,
  kpidSolid = 13,
  kpidCRC = 19,
  kpidPhySize = 44,
};

enum : Int32 {
  kExtract = 0,  // askExtractMode: real extraction
};

// Windows attribute bits and the module's way of carrying a Unix mode in them.
inline constexpr UInt32 kAttribReadOnly = 0x1;
inline constexpr UInt32 kAttribDirectory = 0x10;
inline constexpr UInt32 kAttribUnixExtension = 0x8000;  // the high 16 bits hold st_mode

// The interfaces have virtual functions and no virtual destructor: the module's
// layout has none, so the compiler's warning about that is off for them alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct ISequentialInStream : IUnknown {
  virtual HRESULT Read(void* data, UInt32 size, UInt32* processedSize) = 0;
};

struct IInStream : ISequentialInStream {
  virtual HRESULT Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) = 0;
};

struct ISequentialOutStream : IUnknown {
  virtual HRESULT Write(const void* data, UInt32 size, UInt32* processedSize) = 0;
};

struct IProgress : IUnknown {
  virtual HRESULT SetTotal(UInt64 total) = 0;
  virtual HRESULT SetCompleted(const UInt64* completeValue) = 0;
};

struct IArchiveOpenCallback : IUnknown {
  virtual HRESULT SetTotal(const UInt64* files, const UInt64* bytes) = 0;
  virtual HRESULT SetCompleted(const UInt64* files, const UInt64* bytes) = 0;
};

struct IArchiveExtractCallback : IProgress {
  virtual HRESULT GetStream(UInt32 index, ISequentialOutStream** outStream, Int32 askExtractMode) = 0;
  virtual HRESULT PrepareOperation(Int32 askExtractMode) = 0;
  virtual HRESULT SetOperationResult(Int32 opRes) = 0;
};

struct ICryptoGetTextPassword : IUnknown {
  virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;
};

struct IInArchive : IUnknown {
  virtual HRESULT Open(IInStream* stream, const UInt64* maxCheckStartPosition, IArchiveOpenCallback* openCallback) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetNumberOfItems(UInt32* numItems) = 0;
  virtual HRESULT GetProperty(UInt32 index, PROPID propID, PROPVARIANT* value) = 0;
  virtual HRESULT Extract(const UInt32* indices, UInt32 numItems, Int32 testMode,
                          IArchiveExtractCallback* extractCallback) = 0;
  virtual HRESULT GetArchiveProperty(PROPID propID, PROPVARIANT* value) = 0;
  virtual HRESULT GetNumberOfProperties(UInt32* numProps) = 0;
  virtual HRESULT GetPropertyInfo(UInt32 index, BSTR* name, PROPID* propID, VARTYPE* varType) = 0;
  virtual HRESULT GetNumberOfArchiveProperties(UInt32* numProps) = 0;
  virtual HRESULT GetArchivePropertyInfo(UInt32 index, BSTR* name, PROPID* propID, VARTYPE* varType) = 0;
};

struct ISetProperties : IUnknown {
  virtual HRESULT SetProperties(const wchar_t* const* names, const PROPVARIANT* values, UInt32 numProps) = 0;
};
#pragma GCC diagnostic pop

// A counted reference to an interface: AddRef on copy, Release when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(T* object) : pvt_object(object) {  // NOLINT: adopts with a reference added
    if (pvt_object) pvt_object->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.pvt_object) {}
  ComPtr(ComPtr&& other) noexcept : pvt_object(other.pvt_object) { other.pvt_object = nullptr; }
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pvt_object, other.pvt_object);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (pvt_object) pvt_object->Release();
    pvt_object = nullptr;
  }
  // For a call that hands out an object with its reference already added.
  T** Receive() {
    Reset();
    return &pvt_object;
  }
  T* Get() const { return pvt_object; }
  T* operator->() const { return pvt_object; }
  explicit operator bool() const { return pvt_object != nullptr; }

 private:
  T* pvt_object = nullptr;
};

// The reference count and IUnknown of our own objects; the object deletes itself at 0.
template <typename Self>
class RefCounted {
 public:
  virtual ~RefCounted() = default;

 protected:
  ULONG pvt_AddRef() { return ++pvt_references; }
  ULONG pvt_Release() {
    const ULONG left = --pvt_references;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> pvt_references{0};
};

}  // namespace qx::archive::sz
