#pragma once
// How the process's heap hands memory back to the system.
#include <cstddef>

namespace qx::platform {

// Keeps freed heap memory in the process, up to the given amount, instead of
// giving it back to the system after every large free; blocks up to
// largestHeapBlock bytes come from the heap rather than from mappings of their own.
// For work that allocates and frees buffers at network speed (a torrent download
// does so for every block): every page given back is faulted in and cleared again
// at the next allocation. Process-wide; later calls replace the figures.
void KeepFreedMemory(std::size_t keep, std::size_t largestHeapBlock);

}  // namespace qx::platform
