#pragma once
#include "Base/qxSync.h"

namespace qx::http {

// The lock of a request helper: every callback of its transfer and every
// operation on its state runs under it.
class http_lockable {
 public:
  http_lockable() = default;
  http_lockable(const http_lockable&) = delete;
  http_lockable& operator=(const http_lockable&) = delete;

  void lock() { pvt_lock.lock(); }
  void unlock() { pvt_lock.unlock(); }

 private:
  utils::CriticalSection pvt_lock;
};

}  // namespace qx::http
