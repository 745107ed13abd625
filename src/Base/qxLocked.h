#pragma once
// The one way to reach a shared object under its lock: a handle that holds the
// lock for as long as it lives and gives access to the object only through it.
// A handle can be moved (the lock goes with it) but not copied; whatever way the
// holder leaves its scope, an exception included, the lock is released once.
// An object that guards only its own members takes its lock inside its member
// functions with a std::lock_guard; its callers never see that lock.
#include <mutex>

namespace qx::utils {

template <typename T, typename Mutex>
class Locked {
 public:
  // Blocks until the lock is taken.
  Locked(Mutex& mutex, T& value) : pvt_lock(mutex), pvt_value(&value) {}
  Locked(Locked&& other) noexcept = default;
  Locked& operator=(Locked&&) = delete;
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  T* operator->() const { return pvt_value; }
  T& operator*() const { return *pvt_value; }

 private:
  std::unique_lock<Mutex> pvt_lock;
  T* pvt_value;
};

}  // namespace qx::utils
