/*
 * Recognizes failures caused by a full disk and builds the text that names the disk and, if known,
 * the room needed.
 */
#include "Actions/Run/DiskSpaceText.h"

#include "Actions/Run/PageState.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Platform/Errors.h"

namespace qx::actions {

bool IsDiskFullFailure(const Alert& failure) {
  if (const auto* file = dynamic_cast<const SysException*>(&failure)) {
    return qx::platform::IsDiskFullError(file->GetCode());
  }
  // The torrent session's errors of the file system carry the system's numbers.
  const auto* torrent = dynamic_cast<const ptp_error*>(&failure);
  // An error number has its meaning only within its category, so a torrent error of another
  // category is not compared.
  return torrent != nullptr && torrent->GetErrorCategory() == &boost::system::system_category() &&
         qx::platform::IsDiskFullError(static_cast<std::uint32_t>(torrent->GetErrorValue()));
}

String NotEnoughSpaceText(const String& disk, std::uint64_t needed) {
  // Zero stands for an unknown amount.
  if (needed == 0) return String::Format(ActionText(L"APP_ERROR_DISK_FULL1").c_str(), disk);
  constexpr double kKiB = 1024.0;
  const auto amount = static_cast<double>(needed);
  const wchar_t* amountText = L"APP_ERROR_DISK_FULL2_KB";
  double unit = kKiB;
  // The largest unit that fits is taken: 1,610,612,736 bytes show as 1.5 GB, while 512 bytes stay
  // in KB as 0.5.
  if (amount >= kKiB * kKiB * kKiB) {
    amountText = L"APP_ERROR_DISK_FULL2_GB";
    unit = kKiB * kKiB * kKiB;
  } else if (amount >= kKiB * kKiB) {
    amountText = L"APP_ERROR_DISK_FULL2_MB";
    unit = kKiB * kKiB;
  }
  const auto shown = static_cast<float>(amount / unit);
  const String format = String::Format(L"%s<BR>%s", ActionText(L"APP_ERROR_DISK_FULL1"), ActionText(amountText));
  return String::Format(format.c_str(), disk, static_cast<double>(shown));
}

}  // namespace qx::actions
