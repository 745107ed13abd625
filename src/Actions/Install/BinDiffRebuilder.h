#pragma once
// The first part of a patch's bin-diff step: every difference file of the patch
// folder is applied to the installed file through the diff library, the rebuilt
// file checked against the checksum its name gives and put in the patch folder
// under the installed file's name, where the bring-in finds it with the patch's
// plain files. A file that cannot be rebuilt is skipped (the part marked for an
// integrity check) or ends the step. Nothing reaches the game folder here.
//
// With more than one decode thread the files are decoded, with their checksums,
// ahead on other threads (DiffDecodeAhead); this class still takes every file in
// the order of its path and does all that shows (log lines, statistics, checks,
// moves, alerts) for one file after the other, as if it had decoded each itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/Install/DiffDecodeAhead.h"
#include "Actions/Install/InstallServices.h"
#include "Base/qxAlert.h"
#include "Base/qxString.h"
#include "Diff/DiffEngines.h"

class BinDiffRebuilder {
 public:
  // The method extension of a full copy, which the diff library moves into place.
  static constexpr const wchar_t* kFullCopyExtension = pnxdiff::kFullCopyDottedExtension;

  BinDiffRebuilder(const install::Services& services, install::PatchEntry& entry);

  // Every difference file of the entry, in the order of their paths; false when an
  // error ended the step. A stop leaves the files not yet reached.
  bool RebuildAll();
  // The room a file's rebuild takes on the disk, as its difference file says, and
  // what it and the files after it take together: the amount a full disk asks for.
  struct Room {
    std::uint64_t own = 0;
    std::uint64_t withRest = 0;
  };
  // One difference file; false ends the step (result says how it ended). ahead: the
  // file's decode done ahead, taken as it is when usable; else the file is decoded
  // here, into the same temporary file.
  bool Rebuild(const qx::String& path, const install::FileRecord& record, Room room, bool& result,
               const DiffDecodeAhead::Outcome* ahead = nullptr);
  // What decoding a difference file onto the installed file it rebuilds needs: the
  // memory the decode holds at once and the room the rebuilt file takes (at most),
  // as the diff library reads them from the difference file's own headers (every
  // frame or window of it); by estimate where the library cannot tell (an older
  // library, headers it cannot read).
  struct DecodeNeeds {
    std::uint64_t memory = 0;
    std::uint64_t disk = 0;
  };
  static DecodeNeeds NeedsOf(const pnxdiff::PnxdiffModule& module, const qx::String& diff, const qx::String& source,
                             const qx::String& extension);
  // The estimate: what decoding a file by the method holds in memory at once, as
  // the method's engine row says.
  static std::uint64_t EstimatedDecodeMemory(const qx::String& extension, std::uint64_t sourceSize);
  // How long decoding a file by the method takes, relatively, from the size of the
  // file it rebuilds, as the method's engine row says: the larger decodes ahead start first.
  static std::uint64_t DecodeWork(const qx::String& extension, std::uint64_t rebuiltSize);

  static bool ParseDiffFileName(const qx::String& fileName, install::DiffFileName& parsed);
  static bool IsFileError(std::int32_t code);
  static bool ShouldRetryDecode(const qx::String& extension, bool targetExisted, std::int32_t code);
  static bool IsSkippableDecodeError(const qx::String& extension, bool targetExisted, std::int32_t code);

 private:
  // One difference file on its way.
  struct Job {
    qx::String path;  // the difference file
    install::FileRecord record;
    install::DiffFileName parsed;
    qx::String target;  // the installed file it rebuilds
    qx::String temp;    // where the rebuilt file is written first
    bool targetExisted = false;
    Room room;
  };

  // What each difference file's decode needs, by the index of the file (nothing for
  // a full copy, which is only moved, or a name that is no difference file's).
  std::vector<DecodeNeeds> pvt_NeedsOfAll(const std::vector<qx::String>& diffs) const;
  // For each difference file, the room it takes and what it and those after it take.
  static std::vector<Room> pvt_SpaceStillNeeded(const std::vector<DecodeNeeds>& needs);
  // The amount a full disk met while the job's file was rebuilt asks for: its room
  // and the rest, or more when the file had already written more than its room.
  static std::uint64_t pvt_NeededWhenFull(const Job& job);
  // The decodes ahead of the files from first on, and which of them it decodes.
  struct Ahead {
    std::unique_ptr<DiffDecodeAhead> decodes;
    std::vector<bool> planned;  // by the index of the file
  };
  Ahead pvt_StartAhead(const std::vector<qx::String>& diffs, const std::vector<DecodeNeeds>& needs,
                       std::size_t first) const;
  // The installed file a difference file rebuilds.
  qx::String pvt_TargetOf(const qx::String& path, const install::FileRecord& record,
                          const install::DiffFileName& parsed) const;
  // A file of the same name that the patch brings whole replaces the difference
  // file, which is deleted. False when the deletion failed (reported).
  bool pvt_DropSuperseded(const qx::String& path, const install::FileRecord& record, std::uint64_t spaceNeeded,
                          bool& dropped);
  // The last attempt's code; sum, the rebuilt file's Adler-32 where the engine summed it.
  std::int32_t pvt_DecodeWithRetries(const Job& job, std::optional<std::uint32_t>& sum);
  bool pvt_OnDecodeFailed(const Job& job, std::int32_t code, bool& result);
  // Checks the rebuilt file by the sum its decode gave, or else by reading it.
  bool pvt_CheckRebuilt(const Job& job, const std::optional<std::uint32_t>& sum, bool& result);
  bool pvt_JudgeChecksum(const Job& job, const qx::utils::FileChecksum& sum, bool& result);
  // Takes a decode done ahead: its statistics, then its check.
  bool pvt_TakeAhead(const Job& job, const DiffDecodeAhead::Outcome& ahead, bool& result);
  // The rebuilt file in the patch folder in place of the installed one.
  // Where the file rebuilt for the job waits in the patch folder under its plain name.
  qx::String pvt_InPatch(const Job& job) const;
  bool pvt_PutInPatch(const Job& job, bool& result);
  // Deletes the difference and the temporary file of a skipped file.
  bool pvt_DropSkipped(const Job& job, bool& result);
  bool pvt_Fail(const qx::Alert& alert, bool& result);
  bool pvt_FailWith(const qx::Exception& error, const Job& job, bool& result);

  const install::Services pvt_services;
  install::PatchEntry& pvt_entry;
  const qx::String pvt_game;
};
