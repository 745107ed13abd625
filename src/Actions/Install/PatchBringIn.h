#pragma once
// The second part of a patch's bin-diff step: the patch folder's plain and rebuilt
// files moved over the installed ones and its folders made in the game folder,
// once the room the moves take on each file system has been found free. The
// patch's own service file and service folder stay behind.
#include <cstdint>
#include <map>

#include "Actions/Install/InstallServices.h"

class PatchBringIn {
 public:
  PatchBringIn(const install::Services& services, install::PatchEntry& entry);

  // False (with the full disk reported) when a file system the files are copied to
  // lacks the room they take.
  bool CheckSpace() const;
  // False (reported, naming the file and why) when a new copy of a program file the
  // launcher loads (the diff library) does not show that it loads and works: the
  // one in use is never replaced by it. Nothing is moved before this.
  bool ProvePrograms() const;
  // Consumes the entry's files in the order of their paths; false when a file
  // operation failed (reported). A stop leaves the files not yet reached.
  bool MoveFiles();

 private:
  using Files = std::map<qx::String, install::FileRecord>;
  // The most room the moves of the files take at once on each file system they are
  // copied to, by its root.
  std::map<qx::String, std::int64_t> pvt_PeakNeeds(const Files& files) const;

  const install::Services pvt_services;
  install::PatchEntry& pvt_entry;
  const qx::String pvt_game;
};
