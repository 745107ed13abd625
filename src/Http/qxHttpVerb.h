#pragma once
#include <cstdint>

namespace qx::http {

// The verb of a request.
enum INET_VERB : std::int32_t {
  INET_VERB_POST = 0,
  INET_VERB_GET = 1,  // the query follows "?"
  INET_VERB_HEAD = 2,
};

}  // namespace qx::http
