// The first step of each patch: its work folder brought into the game folder,
// difference files applied to the installed files through the diff library.
#include <cwctype>
#include <exception>
#include <functional>

#include "Actions/ActionInstall.h"
#include "Actions/TargetIntegrityOption.h"
#include "Actions/qxAlertFamilies.h"
#include "Base/qxChecksum.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxUniqueNames.h"
#include "Stats/StatisticsCollector.h"

using qx::String;

namespace {

constexpr const wchar_t* kFullCopyExtension = L".pnxfc";
constexpr std::int32_t kRetries = 5;
constexpr std::uint32_t kRetryDelayMs = 1000;
constexpr std::uint32_t kChecksumChunkMiB = 2;
constexpr std::int32_t kDecodeWeight = 60;
constexpr std::int32_t kChecksumWeight = 40;
const String kServiceFolderName = L"_service";
const String kServiceFileName = L"_service/service.xml";

// The part of a path behind its last separator, and the part before it.
String FileNameOf(const String& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == String::npos ? path : String(path.substr(slash + 1));
}

String FolderOf(const String& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == String::npos ? String() : String(path.substr(0, slash));
}

// Deletes a temporary file on a path that fails anyway; a failure only goes to the log.
void DiscardQuietly(const String& path) {
  try {
    qx::utils::KillPathIfExists(path.c_str());
  } catch (const qx::Exception& e) {
    Log(LOG_WARNING, String::Format(L"apply bin-diffs. what: %s. msg: %s", e.GetName(), e.GetDetail()).c_str());
  }
}

bool IsHexDigits(const String& text) {
  for (const wchar_t c : text) {
    if (!std::iswxdigit(static_cast<wint_t>(c)) || c > 0x7F) return false;
  }
  return true;
}

}  // namespace

bool ActionInstall::ParseDiffFileName(const String& fileName, DiffFileName& parsed) {
  const std::size_t methodDot = fileName.rfind(L'.');
  if (methodDot == String::npos || methodDot + 1 == fileName.size()) return false;
  const String base = fileName.substr(0, methodDot);
  const std::size_t checksumDot = base.rfind(L'.');
  if (checksumDot == String::npos) return false;
  const String checksum = base.substr(checksumDot + 1);
  const String target = base.substr(0, checksumDot);
  if (checksum.size() != 8 || !IsHexDigits(checksum)) return false;
  if (target.empty() || target == L"." || target == L"..") return false;
  parsed.target = target;
  parsed.extension = fileName.substr(methodDot);
  parsed.checksum = static_cast<std::uint32_t>(std::wcstoul(checksum.c_str(), nullptr, 16));
  return true;
}

bool ActionInstall::IsFileError(std::int32_t code) { return code >= 100 && code < 500; }

bool ActionInstall::ShouldRetryDecode(const String& extension, bool targetExisted, std::int32_t code) {
  return code != 0 && (extension == kFullCopyExtension || (targetExisted && IsFileError(code)));
}

bool ActionInstall::IsSkippableDecodeError(const String& extension, bool targetExisted, std::int32_t code) {
  return code == 0 || extension == kFullCopyExtension || !targetExisted || !IsFileError(code);
}

String ActionInstall::GetDecodeErrorText(const String& extension, std::int32_t code) {
  if (code == pnxdiff::RESULT_IO_ERROR) return L"IO error";
  if (extension == kFullCopyExtension) return L"IO error - failed pnxfc file rename";
  pnxdiff::pnxdiffInterface* diff = pvt_context.diff;
  if (diff == nullptr) return String();
  int length = 0;
  diff->getErrorText(code, nullptr, &length);
  if (length <= 0) return String();
  std::wstring buffer(static_cast<std::size_t>(length), L'\0');
  diff->getErrorText(code, buffer.data(), &length);
  return String(buffer.c_str());
}

std::int32_t ActionInstall::InitPnxdiff() {
  pnxdiff::pnxdiffInterface* existing = nullptr;
  {
    std::lock_guard lock(pvt_lock);
    existing = pvt_context.diff;
  }
  if (existing != nullptr) {
    Log(LOG_WARNING, L"apply bin-diffs. Unable initialize pnxdiff library, pnxdiff object already created.");
    return 0;
  }
  String failure;
  try {
    if (LoadDiffLibrary()) {
      std::lock_guard lock(pvt_lock);
      pvt_context.diff = pvt_diffModule.getPnxdiff();
      if (pvt_context.diff != nullptr) return 0;
    }
    failure = L"Unable initialize pnxdiff library. Object is NULL.";
  } catch (const qx::Exception& e) {
    failure = e.GetDetail();
  } catch (...) {
    failure = L"Unable initialize pnxdiff library. Unknown error";
  }
  LogAndPostAlert(qx::install_patch_bindiff_init_error(0, failure.c_str()));
  StatisticsCollector::ReportInterrupted();
  return 1;
}

bool ActionInstall::ApplyBinDiffs(PatchEntry& entry) {
  SetProgressSource(PROGRESS_SOURCE_INSTALL);
  PostAlert(qx::install_patch_bindiff_started_alert());
  const String game = GameFolder();
  const String serviceFile = game + L"/" + kServiceFileName;
  const String serviceFolder = game + L"/" + kServiceFolderName;
  bool result = true;
  while (!entry.files.empty() && !IsStopRequested()) {
    const auto first = entry.files.begin();
    const String path = first->first;
    const FileRecord record = first->second;
    entry.files.erase(first);
    bool isFolder = false;
    if (!qx::utils::SysPathExists(path.c_str(), &isFolder)) isFolder = false;

    if (!isFolder && !record.isDiff) {
      // A plain file in the patch replaces the difference files that would rebuild it.
      try {
        const String prefix = path + L".";
        for (auto it = entry.files.lower_bound(prefix);
             it != entry.files.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
          DiffFileName parsed;
          const bool supersedes = it->second.isDiff && FolderOf(it->first) == FolderOf(path) &&
                                  ParseDiffFileName(FileNameOf(it->first), parsed) &&
                                  parsed.target == FileNameOf(path);
          if (!supersedes) {
            ++it;
            continue;
          }
          Log(LOG_INFO, String::Format(L"apply bin-diffs. delete file: name=\"%s\"", it->first).c_str());
          qx::utils::KillFileSafe(it->first.c_str());
          AddDoneUnits(it->second.weight);
          it = entry.files.erase(it);
        }
      } catch (const qx::Exception& e) {
        LogAndPostAlert(e);
        StatisticsCollector::ReportInterrupted();
        result = false;
        break;
      }
    }

    if (!record.isDiff) {
      const String target = game + path.substr(record.root.size() - 1);
      if ((isFolder && (target == game || target == serviceFolder)) || (!isFolder && target == serviceFile)) continue;
      try {
        if (isFolder) {
          qx::utils::CreateDirectorySafe(target.c_str());
        } else {
          qx::utils::MoveFileSafe(path.c_str(), target.c_str());
        }
        AddDoneUnits(record.weight);
      } catch (const qx::Exception& e) {
        LogAndPostAlert(e);
        StatisticsCollector::ReportInterrupted();
        result = false;
        break;
      }
      continue;
    }
    if (!ApplyDiffFile(entry, path, record, result)) break;
  }
  if (result) {
    Log(LOG_INFO, IsStopRequested() ? L"apply bin-diffs. aborted" : L"apply bin-diffs. succeed");
    PostAlert(qx::install_patch_bindiff_complete_alert());
  }
  return result;
}

bool ActionInstall::ApplyDiffFile(PatchEntry& entry, const String& path, const FileRecord& record, bool& result) {
  const String name = FileNameOf(path);
  Log(LOG_INFO, String::Format(L"apply bin-diffs. process file: name=\"%s\"", name).c_str());
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnBdiffsStarted(); });

  // Ends the step on an error that fails it.
  const auto fail = [&](const qx::Alert& alert) {
    LogAndPostAlert(alert);
    StatisticsCollector::ReportInterrupted();
    result = false;
    return false;
  };

  DiffFileName parsed;
  if (!ParseDiffFileName(name, parsed)) {
    StatisticsCollector::ReportInterrupted();
    if (!MarkForIntegrity(qx::install_patch_bindiff_format_error(0, path.c_str()))) {
      result = false;
      return false;
    }
    AddDoneUnits(record.weight);
    return true;
  }

  const String game = GameFolder();
  const String relativeFolder = FolderOf(path.substr(record.root.size() - 1));
  const String target = game + relativeFolder + L"/" + parsed.target;
  const String temp = qx::utils::MakeTempFilePath(target.c_str());
  StepProgress step;
  step.items = {{0.0f, kDecodeWeight}, {0.0f, kChecksumWeight}};
  step.stepWeight = record.weight;
  SetStepProgress(step);
  const bool targetExisted = qx::utils::SysPathExists(target.c_str());

  try {
    qx::utils::CreateDirectorySafe(FolderOf(temp).c_str());
  } catch (const qx::Exception& e) {
    return fail(e);
  }

  std::int32_t code = 0;
  for (std::int32_t retry = 0;; ++retry) {
    StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnBdiffFileStarted(); });
    code = Decode(target, temp, path);
    if (IsStopRequested()) break;
    StatisticsCollector::Report([&](StatisticsCollector& collector) { collector.OnBdiffFileFinished(path, code); });
    if (!ShouldRetryDecode(parsed.extension, targetExisted, code) || retry == kRetries) break;
    Log(LOG_INFO, String::Format(L"apply bin-diffs. file=\"%s\", error=\"%d\" ... retrying in %d sec (retry %d of %d)",
                                 path, code, kRetryDelayMs / 1000, retry + 1, kRetries)
                      .c_str());
    Pause(kRetryDelayMs);
    StatisticsCollector::ReportInterrupted();
  }

  if (code != 0) {
    const String text = GetDecodeErrorText(parsed.extension, code);
    if (code == pnxdiff::RESULT_DISK_FULL) {
      DiscardQuietly(temp);
      return fail(qx::install_patch_bindiff_not_enough_space_error(0, path.c_str(), text.c_str()));
    }
    StatisticsCollector::ReportInterrupted();
    if (code == pnxdiff::RESULT_CANCELLED) {
      try {
        qx::utils::KillPathIfExists(temp.c_str());
      } catch (const qx::Exception& e) {
        return fail(e);
      }
    } else if (IsSkippableDecodeError(parsed.extension, targetExisted, code)) {
      if (!MarkForIntegrity(qx::install_patch_bindiff_apply_error(0, path.c_str(), text.c_str()))) {
        DiscardQuietly(temp);
        result = false;
        return false;
      }
      try {
        qx::utils::KillPathIfExists(path.c_str());
        qx::utils::KillPathIfExists(temp.c_str());
      } catch (const qx::Exception& e) {
        return fail(e);
      }
    } else {
      const qx::install_patch_bindiff_apply_error_noskip alert(0, path.c_str(), text.c_str());
      try {
        qx::utils::KillPathIfExists(temp.c_str());
      } catch (const qx::Exception& e) {
        LogAndPostAlert(alert);
        return fail(e);
      }
      return fail(alert);
    }
  } else {
    // Every rebuilt file is checked against the checksum its name gives.
    SetItemProgress(0, 1.0f);
    const qx::utils::FileChecksum sum = qx::utils::GetFileChecksum(
        temp.c_str(), qx::utils::CHECKSUM_ADLER32, kChecksumChunkMiB,
        std::bind_front(&ActionInstall::ChecksumProgress, this));
    if (sum.status == qx::utils::FileChecksum::CANCELLED) {
      try {
        qx::utils::KillPathIfExists(temp.c_str());
      } catch (const qx::Exception& e) {
        LogAndPostAlert(e);
        StatisticsCollector::ReportInterrupted();
      }
      return false;
    }
    if (!sum.Ok() || sum.value == 0 || sum.value != parsed.checksum) {
      StatisticsCollector::ReportInterrupted();
      if (!MarkForIntegrity(qx::install_patch_bindiff_checksum_error(0, temp.c_str()))) {
        DiscardQuietly(temp);
        result = false;
        return false;
      }
      try {
        qx::utils::KillPathIfExists(path.c_str());
        qx::utils::KillPathIfExists(temp.c_str());
      } catch (const qx::Exception& e) {
        return fail(e);
      }
    } else {
      // The rebuilt file takes the installed file's place in the patch folder;
      // it sorts before every key left, so it is the next entry brought in.
      const String inPatch = record.root + target.substr(game.size() + 1);
      try {
        qx::utils::KillFileSafe(inPatch.c_str());
        qx::utils::MoveFileSafe(temp.c_str(), inPatch.c_str());
        entry.files.emplace(inPatch, FileRecord{record.root, false, 0});
        qx::utils::KillFileSafe(path.c_str());
      } catch (const qx::Exception& e) {
        return fail(e);
      }
    }
  }
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnBdiffsFinished(); });
  FinishStep();
  return true;
}

std::int32_t ActionInstall::Decode(const String& source, const String& target, const String& diff) {
  {
    std::lock_guard lock(pvt_lock);
    pvt_decoding = true;
  }
  std::int32_t code = pnxdiff::RESULT_INTERNAL_ERROR;
  try {
    code = pvt_context.diff->decodeDefault(source.c_str(), target.c_str(), diff.c_str());
  } catch (const std::exception& e) {
    Log(LOG_ERROR, String::Format(L"apply bin-diffs. file=\"%s\", decode failed: %s", diff, e.what()).c_str());
  } catch (...) {
    Log(LOG_ERROR, String::Format(L"apply bin-diffs. file=\"%s\", decode failed: Unknown error", diff).c_str());
  }
  {
    std::lock_guard lock(pvt_lock);
    pvt_decoding = false;
  }
  return code;
}

bool ActionInstall::ChecksumProgress(float fraction) {
  if (IsStopRequested()) return false;
  SetItemProgress(1, fraction);
  return true;
}

bool ActionInstall::MarkForIntegrity(const qx::Alert& alert) {
  try {
    SetTargetIntegrityOption(GetName(), true, true);
  } catch (const qx::Exception& e) {
    try {
      SetTargetIntegrityOption(GetName(), false, false);
    } catch (...) {
    }
    // The file that could not be written names the failure best.
    const auto* fileError = dynamic_cast<const qx::utils::SysFOException*>(&e);
    String text =
        fileError != nullptr && !fileError->GetSource().empty() ? fileError->GetSource() : String(e.GetFile());
    text.TrimLeft(L"\\?");
    LogAndPostAlert(alert);
    LogAndPostAlert(qx::install_patch_bindiff_mark_integrity_error(0, text.c_str()));
    return false;
  }
  LogAndPostAlert(alert);
  return true;
}
