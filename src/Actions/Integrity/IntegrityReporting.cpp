#include "Actions/Integrity/IntegrityReporting.h"

#include "Actions/Run/UpdateEvents.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"

using qx::String;

namespace integrity {

void TellFailure(const UpdateContext& context, FailureCategory category) {
  context.Events().Emit({.kind = UpdateEventKind::IntegrityFailed, .failure = {.category = category}});
}

void TellDiskFull(const UpdateContext& context, std::uint64_t stillToFetch) {
  context.Events().Emit(
      {.kind = UpdateEventKind::IntegrityFailed,
       .failure = {.category = FailureCategory::DiskFull, .detail = context.patchFolder, .needed = stillToFetch}});
  Log(LOG_ERROR, String::Format(L"Not enough space on disk \"%s\".", qx::utils::GetDriveRoot(context.patchFolder)));
}

void TellSaveFailure(const UpdateContext& context, const qx::Exception& error) {
  context.Events().Emit({.kind = UpdateEventKind::IntegritySaveFailed, .name = error.GetFile()});
}

void PostStartStatus(const UpdateContext& context, UpdateEventKind kind, FetchSource source) {
  context.Events().Emit({.kind = kind, .source = source});
}

void TellRepaired(const UpdateContext& context, std::uint32_t size) {
  context.Events().Emit({.kind = UpdateEventKind::IntegrityFileRepaired, .bytes = size});
}

void LogAlertException(std::int32_t level, const qx::Exception& error) {
  Log(level, String::Format(L"%s: %s", error.GetName(), error.GetDetail()));
}

void LogRequestFailure(std::int32_t level, std::uint32_t id, const qx::Alert& alert) {
  Log(level, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, alert.GetName(), alert.GetDetail()));
  Log(level, String::Format(L"http request(id = %u): FAIL", id));
}

}  // namespace integrity
