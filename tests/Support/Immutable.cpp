/*
 * Sets the immutable flag of a file or folder through the Linux inode-flag ioctls and clears it on
 * destruction, if setting it had succeeded.
 */
#include "Support/Immutable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qx::test {
namespace {

bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // The flags read above are written back with one bit changed, so the others survive.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

Immutable::Immutable(const std::string& path) : pvt_path(path), pvt_ok(SetImmutable(path, true)) {}

Immutable::~Immutable() {
  if (pvt_ok) SetImmutable(pvt_path, false);
}

}  // namespace qx::test
