#pragma once
// What the steps of a part hand on to each other: the answer with its volumes'
// progress (from the query through the fetch, whole at its end), the work folders
// of the unpacked packages (from the unpack), the part as installed (from the
// install). The end of a part hands the answer it leaves to the next part's query.
// A part's integrity check hands its own values from stage to stage
// (IntegrityHandOff.h), and the answer back to the part's query at its end.
#include <memory>
#include <variant>
#include <vector>

#include "Actions/Fetch/UpdateAnswer.h"
#include "Actions/Integrity/IntegrityHandOff.h"
#include "Actions/Run/PatchInfo.h"
#include "Base/qxString.h"

struct WorkFolders {
  std::shared_ptr<const qx::PatchInfo> patchInfo;
  // One for each package of the answer, in its order; none when the updaters run alone.
  std::vector<qx::String> folders;
};

struct InstalledPart {
  // Its version_to is the part's version now, unless it is empty.
  std::shared_ptr<const qx::PatchInfo> patchInfo;
  bool updatersRan = false;
};

using UpdateHandOff = std::variant<std::monostate, UpdateAnswer, WorkFolders, InstalledPart, IntegrityLists,
                                   ListedFiles, DamagedFiles, FetchingOriginals, RepairEnd>;
