/*
 * Takes the named mutex in the initializer list, which relies on pvt_mutex being declared before
 * pvt_held.
 */
#include "Config/qxInfoFileLock.h"

#include "Base/qxProcessInfo.h"

namespace qx::utils {

InfoFileLock::InfoFileLock(std::uint32_t timeoutMs)
    : pvt_mutex(String(L"qxlcfglock_") + ProcessInfo::Instance()->GetLocationUid()),
      pvt_held(pvt_mutex.Lock(timeoutMs) == S_OK) {}

}  // namespace qx::utils
