/*
 * Builds the errors an integrity check ends with and writes the log lines its steps share. The
 * functions keep no state: the caller passes in the part, the context or the alert, and has to
 * hand the returned error on itself.
 */
#include "Actions/Integrity/IntegrityReporting.h"

#include "Actions/Run/UpdateEvents.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"

using qx::String;

namespace integrity {

UpdateError CheckError(const String& part, UpdateErrorCode code) {
  return UpdateError{.category = UpdateErrorCategory::Integrity, .code = code, .part = part};
}

UpdateError DiskFullError(const UpdateContext& context, const String& part, std::uint64_t stillToFetch) {
  Log(LOG_ERROR, String::Format(L"Not enough space on disk \"%s\".", qx::utils::GetDriveRoot(context.patchFolder)));
  // The detail is the whole patch folder, while the log line above names only its drive root.
  return UpdateError{.category = UpdateErrorCategory::Integrity,
                     .code = UpdateErrorCode::DiskFull,
                     .detail = context.patchFolder,
                     .needed = stillToFetch,
                     .part = part};
}

// The detail is the file named by the exception, so the error tells which file could not be
// written.
UpdateError SaveError(const String& part, const qx::Exception& error) {
  return UpdateError{
      .category = UpdateErrorCategory::Integrity, .code = UpdateErrorCode::NotSaved, .detail = error.GetFile(), .part = part};
}

void TellRepaired(const UpdateContext& context, std::uint32_t size) {
  context.Events().Emit(event::IntegrityFileRepaired{size});
}

void LogAlertException(std::int32_t level, const qx::Exception& error) {
  Log(level, String::Format(L"%s: %s", error.GetName(), error.GetDetail()));
}

// Both lines carry the request id, which ties them to the line that announced the request.
void LogRequestFailure(std::int32_t level, std::uint32_t id, const qx::Alert& alert) {
  Log(level, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, alert.GetName(), alert.GetDetail()));
  Log(level, String::Format(L"http request(id = %u): FAIL", id));
}

}  // namespace integrity
