/*
 * Translates errno values into Windows error numbers and turns such numbers back into text. Both
 * directions scan one table from the top: many errno values may share a Windows number, so row
 * order decides which errno supplies the text. A number set on one thread is not seen by another,
 * because the stored last error is thread-local and starts as ERROR_SUCCESS in each. Storing an
 * errno goes through the same mapping as the plain lookup.
 */
#include "Platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "Platform/Text.h"

namespace qx::platform {
namespace {

// errno -> Windows error. The first row for a Windows number is the errno whose
// text stands for it when a message is asked for.
constexpr std::pair<int, std::uint32_t> kErrnoTable[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {EIO, ERROR_GEN_FAILURE},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EWOULDBLOCK, ERROR_LOCK_VIOLATION},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_HANDLE_DISK_FULL},
    {EFBIG, ERROR_HANDLE_DISK_FULL},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ENOSYS, ERROR_INVALID_FUNCTION},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {EILSEQ, ERROR_INVALID_NAME},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_BUSY},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EMLINK, ERROR_TOO_MANY_LINKS},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {ECANCELED, ERROR_OPERATION_ABORTED},
    {EFAULT, ERROR_NOACCESS},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {ECONNREFUSED, ERROR_CONNECTION_REFUSED},
};

thread_local std::uint32_t tLastError = ERROR_SUCCESS;

}  // namespace

std::uint32_t ErrorFromErrno(int errnoValue) {
  for (const auto& [e, code] : kErrnoTable) {
    if (e == errnoValue) return code;
  }
  return ERROR_GEN_FAILURE;
}

std::uint32_t GetLastError() { return tLastError; }

void SetLastError(std::uint32_t code) { tLastError = code; }

std::uint32_t SetLastErrorFromErrno(int errnoValue) {
  tLastError = ErrorFromErrno(errnoValue);
  return tLastError;
}

// Reads errno as it is at the call, so it must come right after the failed system call, before
// anything else can overwrite errno.
std::uint32_t SetLastErrorFromErrno() { return SetLastErrorFromErrno(errno); }

std::wstring SystemErrorMessage(std::uint32_t code) {
  // An HRESULT that wraps a Windows error (facility 7) has that error's text.
  if ((code & 0x80000000u) != 0 && ((code >> 16) & 0x1FFFu) == 7u) code &= 0xFFFFu;
  // For example, 0x80070005 has been cut down to 5 above, and 5 first matches the EACCES row, so
  // it gets that errno's text rather than EPERM's.
  for (const auto& [e, c] : kErrnoTable) {
    if (c == code) {
      char buffer[256];
      // GNU strerror_r returns the text, which may or may not live in the buffer.
      const char* text = strerror_r(e, buffer, sizeof buffer);
      return FromUtf8(text ? text : "");
    }
  }
  // Numbers that no errno row yields get fixed text. 0x80004005 reaches this point whole, since
  // its facility is 0 and not 7.
  switch (code) {
    case WAIT_TIMEOUT: return L"The wait operation timed out.";
    case ERROR_CANCELLED: return L"The operation was canceled by the user.";
    case ERROR_HANDLE_EOF: return L"Reached the end of the file.";
    case ERROR_NOT_OWNER: return L"Attempt to release mutex not owned by caller.";
    case ERROR_REQUEST_ABORTED: return L"The request was aborted.";
    case ERROR_INVALID_DATA: return L"The data is invalid.";
    case 0x80004005u: return L"Unspecified error";  // E_FAIL
    default: return std::wstring();
  }
}

}  // namespace qx::platform
