/*
 * Adds a hold count to a lock shared by name between processes. The count rises only on a
 * successful Lock and falls only on a successful release, so it tells the destructor what is left
 * to give back.
 */
#include "Base/qxNamedMutex.h"

#include "Platform/Errors.h"
#include "Platform/NamedLock.h"

namespace qx::ipc {

NamedMutex::NamedMutex(const String& name) : pvt_lock(std::make_unique<platform::NamedLock>(name)) {
  if (!pvt_lock->IsValid()) pvt_lock.reset();
}

NamedMutex::~NamedMutex() {
  // Two locks and one unlock leave one round here; the loop ends when the count is 0 or a release
  // fails.
  while (!Failed(Unlock())) {
  }
}

HRESULT NamedMutex::Lock(std::uint32_t timeoutMs) {
  if (!pvt_lock) return E_FAIL;
  switch (pvt_lock->Lock(timeoutMs)) {
    case platform::NamedLock::Result::Acquired:
    // An abandoned lock is owned like any other and needs its own Unlock.
    case platform::NamedLock::Result::Abandoned:
      ++pvt_holdCount;
      return S_OK;
    case platform::NamedLock::Result::TimedOut: return HResultFromWin32(platform::WAIT_TIMEOUT);
    default: return HResultFromWin32(platform::GetLastError());
  }
}

HRESULT NamedMutex::Lock() { return Lock(platform::NamedLock::kInfinite); }

HRESULT NamedMutex::Unlock() {
  if (!pvt_lock || pvt_holdCount == 0) return E_FAIL;
  if (!pvt_lock->Unlock()) return HResultFromWin32(platform::GetLastError());
  --pvt_holdCount;
  return S_OK;
}

}  // namespace qx::ipc
