#pragma once
// The table of files compiled into the program (generated from res/ at build
// time). Read it through qxResources.h.
#include <cstddef>

namespace qx::utils {

struct EmbeddedResource {
  const char* type;  // upper-case, such as "HTM"
  const char* name;  // upper-case path with "/", such as "ALTV/DATA/COMMON/CHAINS.XML"
  const unsigned char* data;
  std::size_t size;  // the data is followed by one zero byte that the size leaves out
};

// Ends with an entry of null texts; the count leaves it out.
extern const EmbeddedResource kEmbeddedResources[];
extern const std::size_t kEmbeddedResourceCount;

}  // namespace qx::utils
