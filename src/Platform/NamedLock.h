#pragma once
// A mutex shared by name between the processes of one user, with the behaviour of a
// Windows named mutex: the owning thread may take it again (it counts), other threads
// and processes wait, and when the owning process dies the kernel frees it and the
// next owner is told that it was abandoned.
//
// Behind it: flock on a lock file in the runtime folder, opened close-on-exec so that
// started programs never inherit it. Within the process one descriptor per name is
// shared by every object of that name, and the owning thread is tracked here, since
// flock itself knows nothing of threads.
#include <cstdint>
#include <memory>
#include <string>

namespace qx::platform {

class NamedLock {
 public:
  enum class Result { Acquired, Abandoned, TimedOut, Failed };
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

  // Opens or creates the lock file; a failure leaves the object invalid (last error set).
  explicit NamedLock(const std::wstring& name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  bool IsValid() const { return pvt_shared != nullptr; }

  // Waits up to the time-out in milliseconds (kInfinite: without limit). Failed sets the last error.
  Result Lock(std::uint32_t timeoutMs);
  // Releases one hold of the calling thread; false (ERROR_NOT_OWNER) when it holds none.
  bool Unlock();

  struct Shared;

 private:
  std::shared_ptr<Shared> pvt_shared;
};

}  // namespace qx::platform
