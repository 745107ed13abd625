/*
 * Judges a download by its size, when one is given, and then by its Adler-32, and moves it to its
 * target or removes it. The size comes first, so a file of the wrong length is never read. The
 * hooks hear a verdict before the disk changes.
 */
#include "Actions/Fetch/FetchPlacement.h"

#include "Base/qxChecksum.h"
#include "Base/qxFileOps.h"
#include "Base/qxSystem.h"

namespace {

// Runs the file operation; a failure goes to the hook when there is one.
template <typename Operation>
bool Attempt(const PlaceHooks& hooks, Operation operation) {
  // Without the failed hook the exception passes through to the caller, so RemoveFailed and
  // MoveFailed are answered only when that hook is set.
  if (!hooks.failed) {
    operation();
    return true;
  }
  try {
    operation();
    return true;
  } catch (const qx::Exception& error) {
    hooks.failed(error);
    return false;
  }
}

PlaceResult Reject(const PlaceRequest& request, const PlaceHooks& hooks) {
  const bool removed = Attempt(hooks, [&] { qx::utils::KillPathIfExists(request.download); });
  return removed ? PlaceResult::Rejected : PlaceResult::RemoveFailed;
}

}  // namespace

PlaceResult VerifyAndPlace(const PlaceRequest& request, const PlaceHooks& hooks) {
  if (request.size) {
    bool isFolder = false;
    std::uint64_t size = 0;
    const bool exists = qx::utils::SysPathExists(request.download, &isFolder, &size) && !isFolder;
    if (!exists || size != *request.size) {
      if (hooks.wrongSize) hooks.wrongSize(exists ? size : 0);
      return Reject(request, hooks);
    }
  }
  qx::utils::CHECKSUM_CALLBACK goOn;
  if (request.goOn) goOn = [&request](float) { return request.goOn(); };
  const qx::utils::FileChecksum sum = qx::utils::GetFileChecksum(
      request.download, qx::utils::CHECKSUM_ADLER32, qx::utils::kGameFileChecksumChunkMiB, goOn);
  // A stopped read is no verdict: the download stays on disk and no hook is called.
  if (sum.status == qx::utils::FileChecksum::CANCELLED) return PlaceResult::Stopped;
  if (!sum.Ok() || sum.value != request.checksum) {
    if (hooks.wrongChecksum) hooks.wrongChecksum(sum.Ok() ? sum.value : 0);
    return Reject(request, hooks);
  }
  if (hooks.right) hooks.right();
  if (request.target.empty()) return PlaceResult::Placed;
  const bool moved = Attempt(hooks, [&] { qx::utils::MoveFileSafe(request.download, request.target); });
  return moved ? PlaceResult::Placed : PlaceResult::MoveFailed;
}
