/*
 * Turns the difference files of a patch into whole files: each is applied to the installed file it
 * names, checked against the checksum in its own name, and put into the patch folder as a plain
 * file. RebuildAll lists the difference files, works out their memory and disk needs, and takes
 * each decode from the threads working ahead or has Rebuild do it on the spot. Two answers travel
 * through the methods: the returned bool says whether to go on with the next file, and result
 * turns false only on a failure, so a stop ends the loop with result still true. The entry's file
 * map is changed along the way.
 */
#include "Actions/Install/BinDiffRebuilder.h"

#include <algorithm>
#include <cwctype>
#include <functional>
#include <limits>
#include <system_error>

#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxChecksum.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxUniqueNames.h"
#include "Diff/DiffEngines.h"
#include "Platform/FileSystem.h"

using qx::String;
using FileRecord = install::FileRecord;

namespace {

// Retries after the first attempt, so a file is decoded at most six times.
constexpr std::int32_t kRetries = 5;
constexpr std::uint32_t kRetryDelayMs = 1000;
// The shares of a step's two progress items: the decode is item 0, the checksum item 1.
constexpr std::int32_t kDecodeWeight = 60;
constexpr std::int32_t kChecksumWeight = 40;
constexpr std::int32_t kDiffFileUnits = install::kDiffFileUnits;

// The part of a path behind its last separator, and the part before it.
String FileNameOf(const String& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == String::npos ? path : String(path.substr(slash + 1));
}

String FolderOfRebuilt(const String& path) {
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

// The comparison is made against max - b because a + b itself could wrap round and look small.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The 0x7F limit keeps out digits beyond ASCII that a locale might accept. An empty text passes,
// so the caller checks the length.
bool IsHexDigits(const String& text) {
  for (const wchar_t c : text) {
    if (!std::iswxdigit(static_cast<wint_t>(c)) || c > 0x7F) return false;
  }
  return true;
}

}  // namespace

// Splits the name from the right, so the target may contain dots: "core.dll.0012ABCD.ext" gives
// target "core.dll", checksum 0x0012ABCD and extension ".ext" with its dot. parsed is written only
// when the whole name fits.
bool BinDiffRebuilder::ParseDiffFileName(const String& fileName, install::DiffFileName& parsed) {
  const std::size_t methodDot = fileName.rfind(L'.');
  if (methodDot == String::npos || methodDot + 1 == fileName.size()) return false;
  const String base = fileName.substr(0, methodDot);
  const std::size_t checksumDot = base.rfind(L'.');
  if (checksumDot == String::npos) return false;
  const String checksum = base.substr(checksumDot + 1);
  const String target = base.substr(0, checksumDot);
  if (checksum.size() != 8 || !IsHexDigits(checksum)) return false;
  // These names would lead to a folder instead of a file in it.
  if (target.empty() || target == L"." || target == L"..") return false;
  parsed.target = target;
  parsed.extension = fileName.substr(methodDot);
  parsed.checksum = static_cast<std::uint32_t>(std::wcstoul(checksum.c_str(), nullptr, 16));
  return true;
}

bool BinDiffRebuilder::IsFileError(std::int32_t code) { return code >= 100 && code < 500; }

// A full copy is retried on any error, other methods only on a file error with the installed file
// present: code 120 is retried if the target existed, code 700 is not.
bool BinDiffRebuilder::ShouldRetryDecode(const String& extension, bool targetExisted, std::int32_t code) {
  return code != 0 && (extension == kFullCopyExtension || (targetExisted && IsFileError(code)));
}

// Tells whether a failed file may be passed over and left to the integrity check. What is not
// skippable is a file error on an existing target with a method other than the full copy, and
// ShouldRetryDecode has had that retried first.
bool BinDiffRebuilder::IsSkippableDecodeError(const String& extension, bool targetExisted, std::int32_t code) {
  return code == 0 || extension == kFullCopyExtension || !targetExisted || !IsFileError(code);
}

BinDiffRebuilder::BinDiffRebuilder(const install::Services& services, install::PatchEntry& entry)
    : pvt_services(services), pvt_entry(entry), pvt_game(services.gameFolder) {}

// Asks the decode library for the needs and falls back to estimates when it is not loaded or
// cannot answer.
BinDiffRebuilder::DecodeNeeds BinDiffRebuilder::NeedsOf(const pnxdiff::PnxdiffModule& module, const String& diff,
                                                       const String& source, const String& extension) {
  pnxdiff::DecodeNeeds found{sizeof(pnxdiff::DecodeNeeds), 0, 0, 0};
  const std::int32_t code = module.IsLoaded() ? module.getDecodeNeeds(nullptr, source.c_str(), diff.c_str(), &found)
                                              : std::int32_t{pnxdiff::RESULT_UNIMPLEMENTED};
  const std::uint64_t sourceSize = qx::utils::SysGetFileSize(source.c_str());
  DecodeNeeds needs;
  // A header the library cannot read fails the decode soon enough; the estimate stands for it.
  needs.memory = code == 0 ? found.memory : EstimatedDecodeMemory(extension, sourceSize);
  // Without a known result size the larger of the two inputs stands in: a source of 300 bytes and
  // a difference file of 20 give 300.
  needs.disk = code == 0 && found.resultKnown != 0
                   ? found.resultSize
                   : std::max(sourceSize, qx::utils::SysGetFileSize(diff.c_str()));
  return needs;
}

std::uint64_t BinDiffRebuilder::EstimatedDecodeMemory(const String& extension, std::uint64_t sourceSize) {
  // A method no engine has fails its decode at once; its buffers stand for it.
  constexpr std::uint64_t kUnknownMethodMemory = 8 * 1024 * 1024;
  const pnxdiff::DiffEngine* engine = pnxdiff::FindDiffEngineByExtension(extension);
  return engine ? engine->memory.For(sourceSize) : kUnknownMethodMemory;
}

std::uint64_t BinDiffRebuilder::DecodeWork(const String& extension, std::uint64_t rebuiltSize) {
  const pnxdiff::DiffEngine* engine = pnxdiff::FindDiffEngineByExtension(extension);
  return engine ? engine->DecodeWork(rebuiltSize) : rebuiltSize;
}

// The answer runs parallel to diffs, index by index. Files that are passed over keep default
// needs; a full copy is among them, since it is moved and not decoded.
std::vector<BinDiffRebuilder::DecodeNeeds> BinDiffRebuilder::pvt_NeedsOfAll(const std::vector<String>& diffs) const {
  std::vector<DecodeNeeds> needs(diffs.size());
  for (std::size_t i = 0; i < diffs.size(); ++i) {
    const auto found = pvt_entry.files.find(diffs[i]);
    install::DiffFileName parsed;
    if (found == pvt_entry.files.end() || !ParseDiffFileName(FileNameOf(diffs[i]), parsed) ||
        parsed.extension == kFullCopyExtension)
      continue;
    needs[i] = NeedsOf(pvt_services.decode.Module(), diffs[i], pvt_TargetOf(diffs[i], found->second, parsed),
                       parsed.extension);
  }
  return needs;
}

// Sums the disk needs from the back, so each room knows its own need and that of all files from it
// onward. Needs of 5, 3 and 2 give withRest 10, 5 and 2, and the extra last room gives the 0 they
// start from.
std::vector<BinDiffRebuilder::Room> BinDiffRebuilder::pvt_SpaceStillNeeded(const std::vector<DecodeNeeds>& needs) {
  // The rebuilt files wait in the patch folder until the bring-in.
  std::vector<Room> rooms(needs.size() + 1);
  // The test comes before the decrement, so index 0 is still handled and the unsigned counter does
  // not wrap inside the loop.
  for (std::size_t i = needs.size(); i-- > 0;) {
    rooms[i].own = needs[i].disk;
    rooms[i].withRest = SaturatingAdd(rooms[i + 1].withRest, needs[i].disk);
  }
  return rooms;
}

// With own 5, withRest 10 and 8 bytes already written, the files behind need 5 and this one at
// least 8, so the answer is 13.
std::uint64_t BinDiffRebuilder::pvt_NeededWhenFull(const Job& job) {
  // What the decode had written when the disk filled, the space there was, is the
  // least its file takes: a room judged too small (by estimate) is judged again.
  const std::uint64_t written = qx::utils::SysGetFileSize(job.temp.c_str());
  const std::uint64_t rest = job.room.withRest - std::min(job.room.own, job.room.withRest);
  return SaturatingAdd(rest, std::max(job.room.own, written));
}

// The root has to end in a slash, which the - 1 keeps: root "P/" and path
// "P/bin/a.dll.0012ABCD.ext" give the folder "/bin" and so "/bin/a.dll" below the game folder. A
// file directly in the root gives an empty folder and "/a.dll".
String BinDiffRebuilder::pvt_TargetOf(const String& path, const FileRecord& record,
                                      const install::DiffFileName& parsed) const {
  return pvt_game + FolderOfRebuilt(path.substr(record.root.size() - 1)) + L"/" + parsed.target;
}

// Builds the tasks for the files from first onward. decodes stays null when there is one thread,
// nothing to decode, or no thread to be had, and the caller then decodes each file itself.
BinDiffRebuilder::Ahead BinDiffRebuilder::pvt_StartAhead(const std::vector<String>& diffs,
                                                         const std::vector<DecodeNeeds>& needs,
                                                         std::size_t first) const {
  Ahead ahead;
  const unsigned threads = pvt_services.decode.Threads();
  if (threads <= 1) return ahead;
  ahead.planned.assign(diffs.size(), false);
  std::vector<DiffDecodeAhead::Task> tasks;
  // The tasks keep the order of diffs, and planned is indexed like diffs: RebuildAll calls
  // TakeNext once per planned file and relies on getting that file's outcome.
  for (std::size_t i = first; i < diffs.size(); ++i) {
    const auto found = pvt_entry.files.find(diffs[i]);
    install::DiffFileName parsed;
    // A full copy is only moved, and a file the patch brings whole replaces the
    // difference file: neither is decoded.
    if (found == pvt_entry.files.end() || !ParseDiffFileName(FileNameOf(diffs[i]), parsed) ||
        parsed.extension == kFullCopyExtension || pvt_entry.files.count(FolderOfRebuilt(diffs[i]) + L"/" + parsed.target) != 0)
      continue;
    DiffDecodeAhead::Task task;
    task.diff = diffs[i];
    task.source = pvt_TargetOf(diffs[i], found->second, parsed);
    task.memory = needs[i].memory;
    task.work = DecodeWork(parsed.extension, needs[i].disk);
    tasks.push_back(std::move(task));
    ahead.planned[i] = true;
  }
  if (tasks.empty()) return ahead;
  try {
    ahead.decodes = std::make_unique<DiffDecodeAhead>(pvt_services.decode.Module(), std::move(tasks), threads,
                                                      DiffDecodeAhead::kDefaultMemoryBudget,
                                                      [this] { return pvt_services.stop.Requested(); });
  } catch (const std::system_error& e) {
    // Without threads of their own the files are decoded here, each in its turn.
    Log(LOG_WARNING, String::Format(L"apply bin-diffs. no threads to decode ahead: %s", e.what()).c_str());
  }
  return ahead;
}

// Works through the difference files in order. It returns false after a failure; a stop, or a file
// merely marked for the integrity check, leaves it true.
bool BinDiffRebuilder::RebuildAll() {
  std::vector<String> diffs;
  // The paths are collected first because the loop below erases entries from the map and adds new
  // ones.
  for (const auto& [path, record] : pvt_entry.files) {
    if (record.isDiff) diffs.push_back(path);
  }
  const std::vector<DecodeNeeds> needs = pvt_NeedsOfAll(diffs);
  const std::vector<Room> rooms = pvt_SpaceStillNeeded(needs);
  bool result = true;
  Ahead ahead;
  // Once the files left hold nothing to decode ahead, they are not looked at again.
  bool nothingAhead = false;
  for (std::size_t i = 0; i < diffs.size() && !pvt_services.stop.Requested(); ++i) {
    if (!ahead.decodes && !nothingAhead) {
      ahead = pvt_StartAhead(diffs, needs, i);
      // Set again after every start, so a start that yielded no decodes is not repeated for each
      // remaining file.
      nothingAhead = !ahead.decodes;
    }
    std::optional<DiffDecodeAhead::Outcome> outcome;
    if (ahead.decodes && ahead.planned[i]) {
      install::StepProgress step;
      step.items = {{0.0f, kDecodeWeight}, {0.0f, kChecksumWeight}};
      step.stepWeight = kDiffFileUnits;
      pvt_services.progress.SetStep(step);
      outcome = ahead.decodes->TakeNext([this](float decode, float checksum) {
        pvt_services.progress.SetItem(0, decode);
        pvt_services.progress.SetItem(1, checksum);
      });
      // No outcome ends the loop without counting as a failure.
      if (!outcome) break;
      // A decode that did not go through is done again here, alone: the decodes
      // behind it must not change what it meets (a full disk above all).
      if (!outcome->Usable()) {
        ahead = Ahead();
        nothingAhead = false;
      }
    }
    const auto found = pvt_entry.files.find(diffs[i]);
    if (found == pvt_entry.files.end()) {
      // The decode done ahead left a temporary file, and with its file passed over nothing later
      // would move or delete it.
      if (outcome) DiscardQuietly(outcome->temp);
      continue;
    }
    // Copies, because the erase below ends the life of what found points to. The entry goes
    // whatever becomes of the file; a successful rebuild lists the plain file instead.
    const String path = found->first;
    const FileRecord record = found->second;
    pvt_entry.files.erase(found);
    bool dropped = false;
    if (!pvt_DropSuperseded(path, record, rooms[i].withRest, dropped)) {
      if (outcome) DiscardQuietly(outcome->temp);
      return false;
    }
    if (dropped) {
      // This can happen when two difference files share a target: both may be decoded ahead, but
      // once the first is rebuilt its plain entry supersedes the second.
      if (outcome) DiscardQuietly(outcome->temp);
      continue;
    }
    if (outcome) {
      if (!Rebuild(path, record, rooms[i], result, &*outcome)) break;
    } else if (!Rebuild(path, record, rooms[i], result)) {
      break;
    }
  }
  return result;
}

// Deletes a difference file whose target the patch also holds whole. The returned bool says
// whether to go on, dropped whether the file is gone. A name that cannot be parsed goes through,
// so that Rebuild reports it.
bool BinDiffRebuilder::pvt_DropSuperseded(const String& path, const FileRecord& record, std::uint64_t spaceNeeded,
                                          bool& dropped) {
  install::DiffFileName parsed;
  if (!ParseDiffFileName(FileNameOf(path), parsed)) return true;
  const String whole = FolderOfRebuilt(path) + L"/" + parsed.target;
  const auto plain = pvt_entry.files.find(whole);
  bool isFolder = false;
  // Only a listed plain file supersedes: an entry that is itself a difference file does not, nor
  // does a folder of that name on disk.
  if (plain == pvt_entry.files.end() || plain->second.isDiff ||
      (qx::utils::SysPathExists(whole.c_str(), &isFolder) && isFolder))
    return true;
  try {
    Log(LOG_INFO, String::Format(L"apply bin-diffs. delete file: name=\"%s\"", path).c_str());
    qx::utils::KillFileSafe(path.c_str());
    // No progress step is run for a dropped file, so its weight is added here.
    pvt_services.progress.AddDoneUnits(record.weight);
  } catch (const qx::Exception& e) {
    pvt_services.alerts.ReportFailure(e, path, spaceNeeded);
    pvt_services.events.Emit(event::InstallInterrupted{});
    return false;
  }
  dropped = true;
  return true;
}

// Takes one difference file from its name to the checked plain file. An outcome from ahead is used
// if it went through; otherwise its temporary path is reused and the decode is done anew.
bool BinDiffRebuilder::Rebuild(const String& path, const FileRecord& record, Room room, bool& result,
                               const DiffDecodeAhead::Outcome* ahead) {
  const String name = FileNameOf(path);
  Log(LOG_INFO, String::Format(L"apply bin-diffs. process file: name=\"%s\"", name).c_str());
  pvt_services.events.Emit(event::DiffsStarted{});

  Job job;
  job.path = path;
  job.record = record;
  job.room = room;
  // A malformed name is passed over if the file can be marked for the integrity check; if not, the
  // whole rebuild fails.
  if (!ParseDiffFileName(name, job.parsed)) {
    pvt_services.events.Emit(event::InstallInterrupted{});
    if (!pvt_services.alerts.MarkForIntegrity(qx::install_patch_bindiff_format_error(0, path.c_str()))) {
      result = false;
      return false;
    }
    pvt_services.progress.AddDoneUnits(record.weight);
    return true;
  }
  job.target = pvt_TargetOf(path, record, job.parsed);
  // A full copy is moved, not rebuilt: it goes straight to its plain name in the patch
  // folder, so that the new content is always either the copy or that plain file. A
  // run killed before the copy was checked then brings the plain file in next time,
  // instead of finding neither and leaving the old file in the game.
  if (job.parsed.extension == kFullCopyExtension)
    job.temp = pvt_InPatch(job);
  else
    job.temp = ahead != nullptr && !ahead->temp.empty() ? ahead->temp : qx::utils::MakeTempFilePath(job.target.c_str());
  install::StepProgress step;
  step.items = {{0.0f, kDecodeWeight}, {0.0f, kChecksumWeight}};
  step.stepWeight = record.weight;
  pvt_services.progress.SetStep(step);
  // Kept for the judgement of a decode error: file errors are retried, and are fatal, only where
  // there was a target to read.
  job.targetExisted = qx::utils::SysPathExists(job.target.c_str());
  try {
    qx::utils::CreateDirectorySafe(FolderOfRebuilt(job.temp).c_str());
  } catch (const qx::Exception& e) {
    return pvt_FailWith(e, job, result);
  }

  // A decode done ahead is taken when it went through, or when a stop ended it;
  // any other is done again here.
  if (ahead != nullptr && (ahead->Usable() || pvt_services.stop.Requested())) {
    if (!pvt_TakeAhead(job, *ahead, result)) return false;
    const std::uint32_t took = ahead->totalMilliseconds;
    pvt_services.events.Emit(event::DiffsFinishedAhead{took});
    pvt_services.progress.FinishStep();
    return true;
  }
  // If the decode fills this in, pvt_CheckRebuilt need not read the file again.
  std::optional<std::uint32_t> sum;
  const std::int32_t code = pvt_DecodeWithRetries(job, sum);
  // As a decode ahead does: the bytes go to the disk before the file is moved on.
  if (code == 0) qx::platform::StartWritingOut(job.temp);
  // A failed decode can still answer "go on" when the file is skipped, so the finishing steps
  // below also run for skipped files.
  const bool goOn = code != 0 ? pvt_OnDecodeFailed(job, code, result) : pvt_CheckRebuilt(job, sum, result);
  if (!goOn) return false;
  pvt_services.events.Emit(event::DiffsFinished{});
  pvt_services.progress.FinishStep();
  return true;
}

// Repeats the decode while ShouldRetryDecode allows it and returns the last code. With retry
// counting from 0, the sixth attempt is the last.
std::int32_t BinDiffRebuilder::pvt_DecodeWithRetries(const Job& job, std::optional<std::uint32_t>& sum) {
  std::int32_t code = 0;
  for (std::int32_t retry = 0;; ++retry) {
    pvt_services.events.Emit(event::DiffDecodeStarted{});
    code = pvt_services.decode.Decode(job.target, job.temp, job.path, sum);
    // Checked before the finished event, so a decode during which a stop came is neither reported
    // as finished nor retried.
    if (pvt_services.stop.Requested()) break;
    pvt_services.events.Emit(event::DiffDecodeFinished{job.path, code});
    if (!ShouldRetryDecode(job.parsed.extension, job.targetExisted, code) || retry == kRetries) break;
    Log(LOG_INFO, String::Format(L"apply bin-diffs. file=\"%s\", error=\"%d\" ... retrying in %d sec (retry %d of %d)",
                                 job.path, code, kRetryDelayMs / 1000, retry + 1, kRetries)
                      .c_str());
    pvt_services.stop.Pause(kRetryDelayMs);
    pvt_services.events.Emit(event::InstallInterrupted{});
  }
  return code;
}

// The order of the cases matters: a full disk and a cancelled decode are taken out before the
// skippable errors, so neither marks the file for the integrity check.
bool BinDiffRebuilder::pvt_OnDecodeFailed(const Job& job, std::int32_t code, bool& result) {
  const String text = pvt_services.decode.ErrorText(job.parsed.extension, code);
  if (code == pnxdiff::RESULT_DISK_FULL) {
    // The need is worked out before the temporary file is deleted, because its size enters the
    // sum.
    const std::uint64_t needed = pvt_NeededWhenFull(job);
    DiscardQuietly(job.temp);
    return pvt_Fail(
        qx::install_patch_bindiff_not_enough_space_error(0, job.path.c_str(), text.c_str(), job.temp.c_str(), needed),
        result);
  }
  pvt_services.events.Emit(event::InstallInterrupted{});
  // A cancelled decode is no failure: only the temporary file goes, the difference file stays on
  // disk, and RebuildAll's own stop check ends the loop.
  if (code == pnxdiff::RESULT_CANCELLED) {
    try {
      qx::utils::KillPathIfExists(job.temp.c_str());
    } catch (const qx::Exception& e) {
      return pvt_FailWith(e, job, result);
    }
    return true;
  }
  if (IsSkippableDecodeError(job.parsed.extension, job.targetExisted, code)) {
    if (!pvt_services.alerts.MarkForIntegrity(qx::install_patch_bindiff_apply_error(0, job.path.c_str(), text.c_str()))) {
      DiscardQuietly(job.temp);
      result = false;
      return false;
    }
    return pvt_DropSkipped(job, result);
  }
  const qx::install_patch_bindiff_apply_error_noskip alert(0, job.path.c_str(), text.c_str());
  // If the temporary file cannot be deleted either, both problems are reported, the decode error
  // first.
  try {
    qx::utils::KillPathIfExists(job.temp.c_str());
  } catch (const qx::Exception& e) {
    pvt_services.alerts.LogAndPost(alert);
    return pvt_FailWith(e, job, result);
  }
  return pvt_Fail(alert, result);
}

bool BinDiffRebuilder::pvt_TakeAhead(const Job& job, const DiffDecodeAhead::Outcome& ahead, bool& result) {
  const std::uint32_t took = ahead.decodeMilliseconds;
  const std::int32_t code = ahead.code;
  const String path = job.path;
  const bool stopped = code != 0;
  // A decode that a stop ended is not counted, as one here would not be.
  pvt_services.events.Emit(
      event::DiffDecodeTakenAhead{.file = path, .code = code, .milliseconds = took, .counted = !stopped});
  // Rebuild passes on an outcome that is not usable only after a stop, so an error code here is
  // handled as a cancelled decode, whatever its value.
  if (code != 0) return pvt_OnDecodeFailed(job, pnxdiff::RESULT_CANCELLED, result);
  pvt_services.progress.SetItem(0, 1.0f);
  pvt_services.progress.SetItem(1, ahead.sum.status == qx::utils::FileChecksum::CANCELLED ? 0.0f : 1.0f);
  return pvt_JudgeChecksum(job, ahead.sum, result);
}

// Uses the sum made during the decode if there is one; otherwise it reads the rebuilt file and
// computes its Adler-32.
bool BinDiffRebuilder::pvt_CheckRebuilt(const Job& job, const std::optional<std::uint32_t>& summed, bool& result) {
  // Every rebuilt file is checked against the checksum its name gives.
  pvt_services.progress.SetItem(0, 1.0f);
  if (summed) {
    pvt_services.progress.SetItem(1, 1.0f);
    qx::utils::FileChecksum sum;
    sum.status = qx::utils::FileChecksum::OK;
    sum.value = *summed;
    return pvt_JudgeChecksum(job, sum, result);
  }
  const qx::utils::FileChecksum sum =
      qx::utils::GetFileChecksum(job.temp.c_str(), qx::utils::CHECKSUM_ADLER32, qx::utils::kGameFileChecksumChunkMiB,
                                 [this](float fraction) {
                                   // Returning false breaks off the reading, and pvt_JudgeChecksum
                                   // then deals with the cancelled sum.
                                   if (pvt_services.stop.Requested()) return false;
                                   pvt_services.progress.SetItem(1, fraction);
                                   return true;
                                 });
  return pvt_JudgeChecksum(job, sum, result);
}

// Decides what becomes of a decoded file: a match goes into the patch folder, a mismatch is marked
// and dropped, and a cancelled sum ends the loop with result untouched.
bool BinDiffRebuilder::pvt_JudgeChecksum(const Job& job, const qx::utils::FileChecksum& sum, bool& result) {
  if (sum.status == qx::utils::FileChecksum::CANCELLED) {
    // A full copy already waits under its plain name: the next run brings it in.
    if (job.temp == pvt_InPatch(job)) return false;
    try {
      qx::utils::KillPathIfExists(job.temp.c_str());
    } catch (const qx::Exception& e) {
      pvt_services.alerts.LogAndPost(e);
      pvt_services.events.Emit(event::InstallInterrupted{});
    }
    return false;
  }
  // A sum of 0 is never accepted, so a name ending in checksum 00000000 counts as a mismatch even
  // if the file sums to 0.
  if (sum.Ok() && sum.value != 0 && sum.value == job.parsed.checksum) return pvt_PutInPatch(job, result);
  pvt_services.events.Emit(event::InstallInterrupted{});
  // When the mark is refused, the mismatch fails the whole rebuild instead of skipping one file.
  if (!pvt_services.alerts.MarkForIntegrity(qx::install_patch_bindiff_checksum_error(0, job.temp.c_str()))) {
    DiscardQuietly(job.temp);
    result = false;
    return false;
  }
  return pvt_DropSkipped(job, result);
}

bool BinDiffRebuilder::pvt_PutInPatch(const Job& job, bool& result) {
  // The rebuilt file takes the installed file's place in the patch folder, and is
  // brought in with the patch's plain files.
  const String inPatch = pvt_InPatch(job);
  try {
    // A full copy already lies at its plain name. Without this check the delete would remove the
    // new content itself.
    if (job.temp != inPatch) {
      qx::utils::KillFileSafe(inPatch.c_str());
      qx::utils::MoveFileSafe(job.temp.c_str(), inPatch.c_str());
    }
    // Listing the file as plain makes pvt_DropSuperseded drop any later difference file for the
    // same target.
    pvt_entry.files.emplace(inPatch, FileRecord{job.record.root, false, 0});
    // The difference file goes last: if the move fails, it is still there to rebuild from.
    qx::utils::KillFileSafe(job.path.c_str());
  } catch (const qx::Exception& e) {
    return pvt_FailWith(e, job, result);
  }
  return true;
}

// Swaps the game folder for the patch root: with root "P/", the target "bin/a.dll" below the game
// folder becomes "P/bin/a.dll". The + 1 skips the slash, which the root already has.
String BinDiffRebuilder::pvt_InPatch(const Job& job) const {
  return job.record.root + job.target.substr(pvt_game.size() + 1);
}

// Removes both the difference file and what was made of it, leaving the installed file as it is.
// For a full copy the second is the plain file in the patch folder, so a bad copy is not brought
// in.
bool BinDiffRebuilder::pvt_DropSkipped(const Job& job, bool& result) {
  try {
    qx::utils::KillPathIfExists(job.path.c_str());
    qx::utils::KillPathIfExists(job.temp.c_str());
  } catch (const qx::Exception& e) {
    return pvt_FailWith(e, job, result);
  }
  return true;
}

// Returns false in every case, so that callers can end with it in one statement.
bool BinDiffRebuilder::pvt_Fail(const qx::Alert& alert, bool& result) {
  pvt_services.alerts.LogAndPost(alert);
  pvt_services.events.Emit(event::InstallInterrupted{});
  result = false;
  return false;
}

// The counterpart for exceptions: it also hands on the space still needed by this file and those
// behind it.
bool BinDiffRebuilder::pvt_FailWith(const qx::Exception& error, const Job& job, bool& result) {
  pvt_services.alerts.ReportFailure(error, job.path, job.room.withRest);
  pvt_services.events.Emit(event::InstallInterrupted{});
  result = false;
  return false;
}
