#pragma once
// An owned file descriptor, closed exactly once: when its owner goes, or when
// another takes its place. Moving hands the descriptor on; the moved-from
// object holds none.
#include <utility>

namespace qx::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : pvt_fd(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : pvt_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return pvt_fd; }
  bool IsValid() const { return pvt_fd >= 0; }
  // Gives the descriptor up without closing it.
  int Release() noexcept { return std::exchange(pvt_fd, -1); }
  // Closes the one held (if any) and holds fd instead. Safe in a signal handler.
  void Reset(int fd = -1) noexcept;

 private:
  int pvt_fd = -1;
};

}  // namespace qx::platform
