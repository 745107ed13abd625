#pragma once
// The process's one torrent session, with the launcher's options: everything on,
// and web seeds on this machine only when the environment asks for them. Made among
// the process objects; the update activities get it as an input.
#include <cstddef>

#include "Platform/Memory.h"
#include "Torrent/Torrents.h"

namespace qx::app {

ptp::Torrents& TorrentSession();

// What a process that runs a torrent session keeps of its heap, set just before the
// session is first made (the launcher's session does; so does a program that runs
// one alone to measure it). The session allocates and frees a buffer for every
// block it receives, writes and hashes; memory handed back to the system after each
// free comes back as page faults and cleared pages, which cost a loopback download
// about a third of its processor time.
inline void KeepFreedMemoryForTorrents() {
  constexpr std::size_t kKeptFreedMemory = std::size_t{128} << 20;
  // The largest block the heap serves (the C library's own adjustment stops at this
  // figure): the peers' receive buffers and the disk back end's larger buffers stay
  // on the heap too.
  constexpr std::size_t kLargestHeapBlock = std::size_t{32} << 20;
  platform::KeepFreedMemory(kKeptFreedMemory, kLargestHeapBlock);
}

}  // namespace qx::app
