// The first step of each patch: its work folder brought into the game folder,
// difference files applied to the installed files through the diff library.
#include <algorithm>
#include <cwctype>
#include <exception>
#include <functional>
#include <map>
#include <vector>

#include "Actions/ActionInstall.h"
#include "Actions/TargetIntegrityOption.h"
#include "Actions/qxAlertFamilies.h"
#include "Base/qxChecksum.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxUniqueNames.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Stats/StatisticsCollector.h"

using qx::String;

namespace {

// A file with this method is only moved, not computed, so it gets its own rules below: no space
// estimate, a retry on any nonzero code, and a skip instead of a failed install once the retries
// are used up.
constexpr const wchar_t* kFullCopyExtension = L".pnxfc";
// Counts the retries after the first attempt, so a file is decoded at most six times, with five
// pauses of a second between.
constexpr std::int32_t kRetries = 5;
constexpr std::uint32_t kRetryDelayMs = 1000;
constexpr std::uint32_t kChecksumChunkMiB = 2;
// The two parts of one difference file's progress. A finished decode stands at 0.6 of the file's
// weight, and a half-done checksum after it at (60 + 20) / 100 = 0.8.
constexpr std::int32_t kDecodeWeight = 60;
constexpr std::int32_t kChecksumWeight = 40;
const String kServiceFolderName = L"_service";
const String kServiceFileName = L"_service/service.xml";

// The part of a path behind its last separator, and the part before it.
String FileNameOf(const String& path) {
  // Only "/" counts as a separator. A path without one is returned whole.
  const std::size_t slash = path.rfind(L'/');
  return slash == String::npos ? path : String(path.substr(slash + 1));
}

// The result has no trailing slash, and "/a.pak" gives an empty string. Callers can therefore
// append "/" and a name for files at the root as well as for those in subfolders.
String FolderOf(const String& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == String::npos ? String() : String(path.substr(0, slash));
}

// Deletes a temporary file on a path that fails anyway; a failure only goes to the log.
void DiscardQuietly(const String& path) {
  // Used where another error is already being reported, so a failed deletion must not replace that
  // error or change how the step ends.
  try {
    qx::utils::KillPathIfExists(path.c_str());
  } catch (const qx::Exception& e) {
    Log(LOG_WARNING, String::Format(L"apply bin-diffs. what: %s. msg: %s", e.GetName(), e.GetDetail()).c_str());
  }
}

bool IsHexDigits(const String& text) {
  // The test against 0x7F keeps out digits beyond ASCII that a locale may accept but wcstoul would
  // not read. Empty text passes, so the caller has to check the length itself.
  for (const wchar_t c : text) {
    if (!std::iswxdigit(static_cast<wint_t>(c)) || c > 0x7F) return false;
  }
  return true;
}

}  // namespace

// Works from the right, so the target may contain dots itself: "data.pak.0a1b2c3d.bdiff" gives
// target "data.pak", extension ".bdiff" and checksum 0x0a1b2c3d. The output is written only on
// success.
bool ActionInstall::ParseDiffFileName(const String& fileName, DiffFileName& parsed) {
  const std::size_t methodDot = fileName.rfind(L'.');
  if (methodDot == String::npos || methodDot + 1 == fileName.size()) return false;
  const String base = fileName.substr(0, methodDot);
  const std::size_t checksumDot = base.rfind(L'.');
  if (checksumDot == String::npos) return false;
  const String checksum = base.substr(checksumDot + 1);
  const String target = base.substr(0, checksumDot);
  // Exactly eight digits always fit into 32 bits, so the conversion below cannot overflow.
  if (checksum.size() != 8 || !IsHexDigits(checksum)) return false;
  // The target is later joined to a folder path, where "." or ".." would name a folder instead of
  // a file in it.
  if (target.empty() || target == L"." || target == L"..") return false;
  parsed.target = target;
  parsed.extension = fileName.substr(methodDot);
  parsed.checksum = static_cast<std::uint32_t>(std::wcstoul(checksum.c_str(), nullptr, 16));
  return true;
}

bool ActionInstall::IsFileError(std::int32_t code) { return code >= 100 && code < 500; }

bool ActionInstall::ShouldRetryDecode(const String& extension, bool targetExisted, std::int32_t code) {
  // A file error may pass, for instance when the installed file is briefly in use, but only if
  // there was a file to read. With an installed file, code 150 is tried again and code 600 is not;
  // a full copy is retried on both.
  return code != 0 && (extension == kFullCopyExtension || (targetExisted && IsFileError(code)));
}

bool ActionInstall::IsSkippableDecodeError(const String& extension, bool targetExisted, std::int32_t code) {
  // The one case that is not skippable is a file error on an existing installed file with a method
  // other than full copy. That is also a retried case, so it fails the install only after the last
  // retry.
  return code == 0 || extension == kFullCopyExtension || !targetExisted || !IsFileError(code);
}

String ActionInstall::GetDecodeErrorText(const String& extension, std::int32_t code) {
  // These two texts need no diff object, so they are available even when the library was not
  // loaded.
  if (code == pnxdiff::RESULT_IO_ERROR) return L"IO error";
  if (extension == kFullCopyExtension) return L"IO error - failed pnxfc file rename";
  pnxdiff::pnxdiffInterface* diff = pvt_context.diff;
  if (diff == nullptr) return String();
  int length = 0;
  // The first call passes no buffer and only asks for the length; the second fills a buffer of
  // that size. Building the result from c_str() cuts it at the first terminator.
  diff->getErrorText(code, nullptr, &length);
  if (length <= 0) return String();
  std::wstring buffer(static_cast<std::size_t>(length), L'\0');
  diff->getErrorText(code, buffer.data(), &length);
  return String(buffer.c_str());
}

// Returns 0 when a diff object is there, whether new or from an earlier call, and 1 after the
// failure has been reported. The lock is held only around the shared pointer, not while the
// library loads.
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
    // Reached both when the library did not load and when it gave no object. Exceptions set their
    // own text, and every failure then leaves through the single alert below.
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
  // Every difference file is rebuilt inside the patch folder before anything reaches
  // the game folder: a failure there, a full disk included, leaves the game as it was.
  bool result = RebuildDiffFiles(entry);
  // A stop is not a failure: the result stays true, nothing more is brought in, and the completion
  // alert is still posted, with "aborted" in the log. The space check comes after the rebuild
  // because only then are the rebuilt files in the list and their sizes known.
  if (result && !IsStopRequested()) result = CheckSpaceToBringIn(entry) && BringInFiles(entry);
  if (result) {
    Log(LOG_INFO, IsStopRequested() ? L"apply bin-diffs. aborted" : L"apply bin-diffs. succeed");
    PostAlert(qx::install_patch_bindiff_complete_alert());
  }
  return result;
}

bool ActionInstall::RebuildDiffFiles(PatchEntry& entry) {
  const String game = GameFolder();
  // The paths are copied out first because the loop below removes records from entry.files while
  // ApplyDiffFile adds the rebuilt files to it.
  std::vector<String> diffs;
  for (const auto& [path, record] : entry.files) {
    if (record.isDiff) diffs.push_back(path);
  }
  // What the rebuilt files take, by the size of the file each starts from: the amount
  // a full disk on the way asks for (a full copy is only moved).
  std::vector<std::uint64_t> stillNeeded(diffs.size() + 1, 0);
  // Sums from the back, so each slot holds the need of its file and all later ones. Estimates of
  // 10, 20 and 5 give 35, 25, 5 and a closing 0; a disk that fills up at the second file is
  // reported with 25.
  for (std::size_t i = diffs.size(); i-- > 0;) {
    const String& path = diffs[i];
    DiffFileName parsed;
    std::uint64_t estimate = 0;
    if (ParseDiffFileName(FileNameOf(path), parsed) && parsed.extension != kFullCopyExtension) {
      const String root = entry.files.at(path).root;
      // The root ends with "/", and cutting one character less than its length keeps that slash.
      // With root "p/", the path "p/res/a.pak.0a1b2c3d.bdiff" becomes the folder "/res" and the
      // installed file game + "/res/a.pak".
      const String installed = game + FolderOf(path.substr(root.size() - 1)) + L"/" + parsed.target;
      // The size of the result is not known before decoding, so the larger of the installed file
      // and the difference file is used for it.
      estimate = std::max(qx::utils::SysGetFileSize(installed.c_str()), qx::utils::SysGetFileSize(path.c_str()));
    }
    stillNeeded[i] = stillNeeded[i + 1] + estimate;
  }

  bool result = true;
  for (std::size_t i = 0; i < diffs.size() && !IsStopRequested(); ++i) {
    const auto found = entry.files.find(diffs[i]);
    if (found == entry.files.end()) continue;
    // Path and record are copied before the erase, which destroys the originals. Once out of the
    // list, the difference file itself can no longer be moved into the game folder by
    // BringInFiles.
    const String path = found->first;
    const FileRecord record = found->second;
    entry.files.erase(found);
    // A file of the same name that the patch brings whole replaces the difference file.
    DiffFileName parsed;
    if (ParseDiffFileName(FileNameOf(path), parsed)) {
      const String whole = FolderOf(path) + L"/" + parsed.target;
      const auto plain = entry.files.find(whole);
      bool isFolder = false;
      // This also holds for a file rebuilt earlier in this loop, since ApplyDiffFile lists it as a
      // plain file: of two difference files for one target, the second is dropped once the first
      // has succeeded.
      if (plain != entry.files.end() && !plain->second.isDiff &&
          !(qx::utils::SysPathExists(whole.c_str(), &isFolder) && isFolder)) {
        try {
          Log(LOG_INFO, String::Format(L"apply bin-diffs. delete file: name=\"%s\"", path).c_str());
          qx::utils::KillFileSafe(path.c_str());
          // The dropped file's whole weight counts as done, so its share of the progress is not
          // lost.
          AddDoneUnits(record.weight);
        } catch (const qx::Exception& e) {
          ReportFailure(e, path, stillNeeded[i]);
          StatisticsCollector::ReportInterrupted();
          return false;
        }
        continue;
      }
    }
    // Leaving the loop does not by itself mean failure: a stop during the checksum also returns
    // false, but leaves result true.
    if (!ApplyDiffFile(entry, path, record, stillNeeded[i], result)) break;
  }
  return result;
}

bool ActionInstall::CheckSpaceToBringIn(const PatchEntry& entry) {
  // A move within one file system only renames; one to another copies, and what
  // those copies take on each file system must be free there before the first file
  // reaches the game. Files replaced give their room back as the moves go on.
  struct Need {
    // The net room taken so far, and the most needed at any moment. A 30 replacing a 20, then a
    // new 25, gives a peak of 30, a running sum of 10, then a peak of 35. This fits the real moves
    // because BringInFiles takes the files in the same map order.
    std::int64_t running = 0;
    std::int64_t peak = 0;
  };
  const String game = GameFolder();
  std::map<String, String> roots;  // folder -> the root of its file system
  // Looks up each folder's root once. The returned references stay valid while more folders are
  // added, because a std::map does not move its elements; the comparison below holds two of them
  // at once.
  const auto rootOf = [&roots](const String& folder) -> const String& {
    auto known = roots.find(folder);
    if (known == roots.end()) known = roots.emplace(folder, qx::utils::GetDriveRoot(folder)).first;
    return known->second;
  };
  std::map<String, Need> needs;
  for (const auto& [path, record] : entry.files) {
    bool exists = false;
    const std::uint64_t size = qx::utils::SysGetFileSize(path.c_str(), &exists);
    bool isFolder = false;
    if (record.isDiff || !exists || (qx::utils::SysPathExists(path.c_str(), &isFolder) && isFolder)) continue;
    const String target = game + path.substr(record.root.size() - 1);
    if (rootOf(FolderOf(path)) == rootOf(FolderOf(target))) continue;
    Need& need = needs[rootOf(FolderOf(target))];
    need.peak = std::max(need.peak, need.running + static_cast<std::int64_t>(size));
    // Signed, because a file smaller than the one it replaces lowers the sum, possibly below zero.
    need.running += static_cast<std::int64_t>(size) -
                    static_cast<std::int64_t>(qx::utils::SysGetFileSize(target.c_str()));
  }
  for (const auto& [root, need] : needs) {
    std::uint64_t available = 0;
    // A root whose free space cannot be read is passed over; should it be full after all, the move
    // fails and ReportFailure names the disk. The peak is known to be positive before the cast to
    // unsigned.
    if (need.peak <= 0 || !qx::platform::GetAvailableBytes(root, available) ||
        available >= static_cast<std::uint64_t>(need.peak))
      continue;
    LogAndPostAlert(qx::install_patch_bindiff_not_enough_space_error(
        0, root.c_str(), GetDecodeErrorText(String(), pnxdiff::RESULT_DISK_FULL).c_str(), root.c_str(),
        static_cast<std::uint64_t>(need.peak)));
    StatisticsCollector::ReportInterrupted();
    return false;
  }
  return true;
}

// Empties entry.files from the front. In path order a folder comes before what lies in it, so it
// is created before its files are moved. A stop leaves the remaining records in place and still
// returns true.
bool ActionInstall::BringInFiles(PatchEntry& entry) {
  const String game = GameFolder();
  const String serviceFile = game + L"/" + kServiceFileName;
  const String serviceFolder = game + L"/" + kServiceFolderName;
  while (!entry.files.empty() && !IsStopRequested()) {
    const auto first = entry.files.begin();
    const String path = first->first;
    const FileRecord record = first->second;
    entry.files.erase(first);
    bool isFolder = false;
    if (!qx::utils::SysPathExists(path.c_str(), &isFolder)) isFolder = false;
    const String target = game + path.substr(record.root.size() - 1);
    // A path that is the root without its slash leaves nothing after the cut, so its target is the
    // game folder itself. That folder, the service folder and the service file are passed over
    // without adding units.
    if ((isFolder && (target == game || target == serviceFolder)) || (!isFolder && target == serviceFile)) continue;
    try {
      if (isFolder) {
        qx::utils::CreateDirectorySafe(target.c_str());
      } else {
        qx::utils::MoveFileSafe(path.c_str(), target.c_str());
      }
      AddDoneUnits(record.weight);
    } catch (const qx::Exception& e) {
      ReportFailure(e, target, 0);
      StatisticsCollector::ReportInterrupted();
      return false;
    }
  }
  return true;
}

void ActionInstall::ReportFailure(const qx::Exception& error, const String& path, std::uint64_t needed) {
  // Only a system exception carries a code that can tell a full disk; any other error is posted
  // unchanged. Statistics are left to the callers.
  const auto* system = dynamic_cast<const qx::SysException*>(&error);
  const bool diskFull = system != nullptr && (system->GetCode() == qx::platform::ERROR_DISK_FULL ||
                                              system->GetCode() == qx::platform::ERROR_HANDLE_DISK_FULL);
  if (!diskFull) {
    LogAndPostAlert(error);
    return;
  }
  // The file that could not be written names the disk that is full.
  const auto* fileError = dynamic_cast<const qx::utils::SysFOException*>(&error);
  // A move can fail on a disk other than that of the path passed in, so the destination is
  // preferred, then the source, and the path only when neither is given.
  String disk = fileError != nullptr ? fileError->GetDestination() : String();
  if (disk.empty() && fileError != nullptr) disk = fileError->GetSource();
  if (disk.empty()) disk = path;
  LogAndPostAlert(qx::install_patch_bindiff_not_enough_space_error(0, path.c_str(), error.GetDetail().c_str(),
                                                                   disk.c_str(), needed));
}

// The return value says whether to go on, and result whether the step failed. True covers rebuilt
// files and those skipped with an integrity mark; false with result untouched is a stop, and false
// with result false is a failure already reported.
bool ActionInstall::ApplyDiffFile(PatchEntry& entry, const String& path, const FileRecord& record,
                                  std::uint64_t spaceNeeded, bool& result) {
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
  // For exceptions from file operations, which may turn out to be a full disk; the other helper
  // posts a ready alert. Both return false, so a caller can end with them directly.
  const auto failWith = [&](const qx::Exception& error) {
    ReportFailure(error, path, spaceNeeded);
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
    // No step progress has been set up for this file yet, so its weight is added directly instead
    // of through FinishStep.
    AddDoneUnits(record.weight);
    return true;
  }

  const String game = GameFolder();
  const String relativeFolder = FolderOf(path.substr(record.root.size() - 1));
  const String target = game + relativeFolder + L"/" + parsed.target;
  // The decoder is given a temporary name to write to, so the installed file serves only as the
  // source and stays usable if decoding fails.
  const String temp = qx::utils::MakeTempFilePath(target.c_str());
  StepProgress step;
  step.items = {{0.0f, kDecodeWeight}, {0.0f, kChecksumWeight}};
  step.stepWeight = record.weight;
  SetStepProgress(step);
  // Read once before decoding, so that the retry and skip decisions for this file rest on the same
  // answer.
  const bool targetExisted = qx::utils::SysPathExists(target.c_str());

  try {
    qx::utils::CreateDirectorySafe(FolderOf(temp).c_str());
  } catch (const qx::Exception& e) {
    return failWith(e);
  }

  std::int32_t code = 0;
  for (std::int32_t retry = 0;; ++retry) {
    StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnBdiffFileStarted(); });
    code = Decode(target, temp, path);
    // Checked before the statistics and the retry test, so an interrupted decode is neither
    // counted as finished nor started again.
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
    // Comes before the skip test, so a full disk ends the step with the space still needed instead
    // of marking this file and failing on the next.
    if (code == pnxdiff::RESULT_DISK_FULL) {
      DiscardQuietly(temp);
      return fail(
          qx::install_patch_bindiff_not_enough_space_error(0, path.c_str(), text.c_str(), temp.c_str(), spaceNeeded));
    }
    StatisticsCollector::ReportInterrupted();
    // Only the temporary file goes; the difference file stays. The function then runs on to its
    // normal end, and the caller's loop stops on the stop flag.
    if (code == pnxdiff::RESULT_CANCELLED) {
      try {
        qx::utils::KillPathIfExists(temp.c_str());
      } catch (const qx::Exception& e) {
        return failWith(e);
      }
    } else if (IsSkippableDecodeError(parsed.extension, targetExisted, code)) {
      // The mark is stored before the difference file is deleted. If it cannot be stored, the step
      // fails and the difference file is still there.
      if (!MarkForIntegrity(qx::install_patch_bindiff_apply_error(0, path.c_str(), text.c_str()))) {
        DiscardQuietly(temp);
        result = false;
        return false;
      }
      try {
        qx::utils::KillPathIfExists(path.c_str());
        qx::utils::KillPathIfExists(temp.c_str());
      } catch (const qx::Exception& e) {
        return failWith(e);
      }
    } else {
      const qx::install_patch_bindiff_apply_error_noskip alert(0, path.c_str(), text.c_str());
      try {
        qx::utils::KillPathIfExists(temp.c_str());
      } catch (const qx::Exception& e) {
        // The decode error is the real cause, so it is posted even when the cleanup fails too and
        // adds an error of its own.
        LogAndPostAlert(alert);
        return failWith(e);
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
      // Result is left alone, so the stop is not taken for a failure.
      return false;
    }
    // A computed value of 0 is refused even if the name gives eight zeros. A mismatch is handled
    // like a skippable decode error: mark the part, drop both files and go on.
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
        return failWith(e);
      }
    } else {
      // The rebuilt file takes the installed file's place in the patch folder, and
      // is brought in with the patch's plain files.
      const String inPatch = record.root + target.substr(game.size() + 1);
      try {
        qx::utils::KillFileSafe(inPatch.c_str());
        qx::utils::MoveFileSafe(temp.c_str(), inPatch.c_str());
        // The weight is 0 because FinishStep below accounts for this file, and BringInFiles would
        // otherwise count it a second time. The difference file is deleted last, so an earlier
        // failure leaves it in place.
        entry.files.emplace(inPatch, FileRecord{record.root, false, 0});
        qx::utils::KillFileSafe(path.c_str());
      } catch (const qx::Exception& e) {
        return failWith(e);
      }
    }
  }
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.OnBdiffsFinished(); });
  // Reached after a skipped file or a cancelled decode as well, not only after a rebuilt one.
  FinishStep();
  return true;
}

// Needs a diff object, so InitPnxdiff must have returned 0 first. The lock covers only the flag,
// not the decode, so other threads can take it during a long file.
std::int32_t ActionInstall::Decode(const String& source, const String& target, const String& diff) {
  {
    std::lock_guard lock(pvt_lock);
    pvt_decoding = true;
  }
  // Stays the result when the decoder throws, so callers see an exception as an ordinary error
  // code.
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
  // Returning false makes the checksum end as CANCELLED, which is how a stop gets through while a
  // large file is read.
  if (IsStopRequested()) return false;
  SetItemProgress(1, fraction);
  return true;
}

bool ActionInstall::MarkForIntegrity(const qx::Alert& alert) {
  try {
    SetTargetIntegrityOption(GetName(), true, true);
  } catch (const qx::Exception& e) {
    try {
      // A best effort after the failed store; its own failure is ignored so that the first error
      // is the one reported.
      SetTargetIntegrityOption(GetName(), false, false);
    } catch (...) {
    }
    // The file that could not be written names the failure best.
    const auto* fileError = dynamic_cast<const qx::utils::SysFOException*>(&e);
    String text =
        fileError != nullptr && !fileError->GetSource().empty() ? fileError->GetSource() : String(e.GetFile());
    text.TrimLeft(L"\\?");
    // The original problem is posted first, then the failed mark, so the cause precedes its
    // consequence.
    LogAndPostAlert(alert);
    LogAndPostAlert(qx::install_patch_bindiff_mark_integrity_error(0, text.c_str()));
    return false;
  }
  LogAndPostAlert(alert);
  return true;
}
