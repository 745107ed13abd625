#pragma once
// A mutex shared by name with the launcher's other processes, with a count of this
// object's holds. Failures are returned, never thrown.
#include <cstdint>
#include <memory>

#include "Base/qxHResult.h"
#include "Base/qxString.h"

namespace qx::platform {
class NamedLock;
}

namespace qx::ipc {

class NamedMutex {
 public:
  // A mutex that cannot be created leaves every call answering E_FAIL.
  explicit NamedMutex(const String& name);
  // Releases every hold still counted.
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // S_OK when acquired, also from an owner that died holding it (abandoned);
  // HResultFromWin32(WAIT_TIMEOUT) after the time-out; else the error as a result code.
  HRESULT Lock(std::uint32_t timeoutMs);
  HRESULT Lock();
  // E_FAIL when this object holds nothing.
  HRESULT Unlock();

  std::uint32_t GetHoldCount() const { return pvt_holdCount; }

 private:
  std::unique_ptr<platform::NamedLock> pvt_lock;
  std::uint32_t pvt_holdCount = 0;
};

}  // namespace qx::ipc
