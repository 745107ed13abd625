/*
 * Prepares the log on disk and writes the lines that open a run in it. The size read before
 * rotation decides both whether the old file is moved away and whether the new header starts a
 * file or follows earlier text. Folder and open failures come back as a file that is not open,
 * while failed rotation steps are only logged. The banner goes through Log instead of the returned
 * file.
 */
#include "App/LauncherLogFile.h"

#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Platform/FileSystem.h"
#include "Platform/Text.h"
#include "Platform/Time.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsIdentifiers.h"

using qx::String;
using qx::platform::File;

namespace {

// The limit itself still appends: 102400 bytes keeps the file, 102401 rotates it.
constexpr std::uint64_t kLogRotationBytes = 102400;

}  // namespace

File OpenLauncherLogFile(const wchar_t* path) {
  try {
    qx::utils::SysCreateComplexFolder(qx::utils::PathVariables::Instance().GetLogPath(), nullptr);
  } catch (const qx::SysException&) {
    return File();
  }
  const String logPath(path);
  const String backup = logPath + L".bak";
  const std::uint64_t size = qx::utils::SysGetFileSize(logPath);
  if (size > kLogRotationBytes) {
    if (!qx::platform::RemoveFile(backup)) {
      Log(LOG_WARNING, String::Format(L"Failed to delete backup log file: %s ", backup));
    }
    if (!qx::platform::RenameEntry(logPath, backup)) {
      Log(LOG_WARNING, String::Format(L"Failed to rename log file from %s to %s", logPath, backup));
    }
  }
  // Uses the size from before the rename, so a file over the limit is started afresh even when
  // renaming failed, and its old text is then dropped. An empty file also counts as afresh,
  // because it has no byte-order mark yet.
  const bool afresh = size > kLogRotationBytes || size == 0;
  File file = File::Open(logPath, File::Access::Write,
                         afresh ? File::Disposition::CreateAlways : File::Disposition::OpenAlways);
  if (!file) return file;
  std::string bytes;
  if (afresh) {
    bytes = "\xFF\xFE";
  } else {
    // OpenAlways keeps the earlier text, so writing must move to the end or the header would
    // overwrite the beginning.
    file.SeekToEnd();
    bytes = qx::platform::ToUtf16LeBytes(L"\r\n\r\n");
  }
  const qx::platform::LocalTime t = qx::platform::GetLocalTime();
  bytes += qx::platform::ToUtf16LeBytes(String::Format(L"Log started:\r\n%02d/%02d/%04d %02d:%02d:%02d\r\n\r\n", t.day,
                                                       t.month, t.year, t.hour, t.minute, t.second));
  file.WriteAll(bytes.data(), bytes.size());
  return file;
}

void LogStartBanner(const String& commandLine, StatisticsCollector& statistics) {
  const String program = qx::utils::PathVariables::Instance().GetLauncherFile();
  Log(LOG_INFO, String::Format(L"Start \"%s\" params=\"%s\"", program, commandLine));
  Log(LOG_INFO, String::Format(L"Session id=\"%s\"", String(statistics.Records().SessionId().c_str())));
  // The collector takes its lock itself here.
  Log(LOG_INFO, String::Format(L"Installation id=\"%s\"", statistics.GetInstallationId()));
  const qx::utils::FileVersion version = qx::utils::GetFileVersion(program);
  Log(LOG_INFO, String::Format(L"Info for \"%s\": Version: %s, Comment: \"%s\"", program, version.version,
                               version.comment));
}
