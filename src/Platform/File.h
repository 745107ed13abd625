#pragma once
// An open file, closed when the object goes. Failures set the thread's last error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/UniqueFd.h"

namespace qx::platform {

class File {
 public:
  enum class Access { Read, Write, ReadWrite };
  enum class Disposition {
    OpenExisting,  // fail when missing
    OpenAlways,    // open, or create when missing
    CreateAlways,  // create, or truncate when present
    CreateNew,     // create, fail when present
  };

  // What a symbolic link in the file's place does.
  enum class Links {
    Follow,
    // Refused (ERROR_CANT_RESOLVE_FILENAME), its target untouched; so is anything
    // but a regular file (ERROR_ACCESS_DENIED), and the open never waits on a FIFO.
    // For files of fixed names in folders that others may write to.
    Refuse,
  };

  File() = default;

  // Opens with close-on-exec; new files get mode 0644 (less the umask).
  static File Open(const std::wstring& path, Access access, Disposition disposition, Links links = Links::Follow);

  bool IsOpen() const { return pvt_fd.IsValid(); }
  explicit operator bool() const { return IsOpen(); }
  int Descriptor() const { return pvt_fd.Get(); }

  // One write call; written tells how many bytes went out.
  bool Write(const void* data, std::size_t size, std::size_t* written = nullptr);
  // Writes everything, repeating short writes.
  bool WriteAll(const void* data, std::size_t size);
  // One read call; 0 bytes read with a true result is the end of the file.
  bool Read(void* data, std::size_t size, std::size_t* read);
  // One positional read that leaves the file position alone (safe across threads).
  bool ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t* read) const;
  bool SeekToEnd();
  bool Seek(std::uint64_t offset);
  bool Size(std::uint64_t* size) const;
  // Sets the file's length: cuts it, or extends it with zeros.
  bool Truncate(std::uint64_t size);
  bool Flush();
  // The last-write time, in nanoseconds since 1970 (UTC).
  bool SetModifiedTime(std::int64_t nanoseconds);
  // The permission bits (rwx for owner, group and others).
  bool SetPermissions(std::uint32_t mode);
  void Close();

 private:
  explicit File(int fd) : pvt_fd(fd) {}
  UniqueFd pvt_fd;
};

// Opens the file that a lock is taken on (flock), making it with the mode (less the
// umask) when missing, close-on-exec. A link in its place is refused, never followed,
// and so is anything but a regular file, as File::Links::Refuse does: the result is
// then empty with the last error set, as for any failure.
UniqueFd OpenLockFile(const std::string& path, File::Access access, std::uint32_t mode);

}  // namespace qx::platform
