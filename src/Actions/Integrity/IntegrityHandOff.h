#pragma once
// What the stages of a part's integrity check hand on to each other, from the
// update information to the end. Each holds the part checked and the answer the
// run was at, which the check hands back to the part's query when it ends.
#include <cstdint>
#include <vector>

#include "Actions/Fetch/UpdateAnswer.h"
#include "Actions/Integrity/IntegrityFile.h"
#include "Base/qxString.h"

// From the information: where the check lists lie.
struct IntegrityLists {
  UpdateAnswer answer;
  qx::String part;
  std::vector<qx::String> bases;  // each list's address is its base + ".filelist.txt"
  bool privatePtp = false;        // the originals' torrents upload nothing
};

// From the check lists: every listed file once, in list order, not compared yet.
struct ListedFiles {
  UpdateAnswer answer;
  qx::String part;
  std::vector<IntegrityFile> files;
  std::uint64_t totalBytes = 0;  // the listed sizes
  bool privatePtp = false;
};

// From the comparison: every listed file, valid or damaged.
struct DamagedFiles {
  UpdateAnswer answer;
  qx::String part;
  std::vector<IntegrityFile> files;
  std::uint64_t totalBytes = 0;  // the files not valid (a partial download at its full size)
  bool privatePtp = false;
};

// To the end: what the repair put in place, and whether it gave the repair up.
struct RepairEnd {
  UpdateAnswer answer;
  qx::String part;
  std::uint64_t repairedBytes = 0;
  bool givenUp = false;  // the part's version becomes "unknown"
};
